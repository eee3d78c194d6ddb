#include <QSignalSpy>
#include <QTest>

#include "platform/picture/ImageControl.h"

// The size the control draws its picture at is announced when it changes, and only then: a live
// video hands every new picture to the control, and each announcement reaches the video's
// session, which is locked to take it.
class ImageControlTest : public QObject {
  Q_OBJECT

 private slots:
  void shownSizeIsAnnouncedOnlyWhenItChanges() {
    TImage image;
    image.SetClientArea(QRect(0, 11, 160, 120));
    QSignalSpy announced(&image, &TImage::ShownSizeChanged);
    const QImage frame(160, 120, QImage::Format_RGB32);

    for (int picture = 0; picture < 10; ++picture) {
      image.SetFrame(frame, QSize(320, 240), "rtsp://cam.example/live");
    }
    QCOMPARE(announced.count(), 0);
    QCOMPARE(image.ShownSize(), QSize(160, 120) * image.devicePixelRatioF());

    // A zoom step: the area grows, and the pictures after it come at the new size.
    image.SetClientArea(QRect(0, 11, 320, 240));
    QCOMPARE(announced.count(), 1);
    for (int picture = 0; picture < 10; ++picture) {
      image.SetFrame(frame, QSize(320, 240), "rtsp://cam.example/live");
    }
    image.SetClientArea(QRect(0, 11, 320, 240));
    QCOMPARE(announced.count(), 1);

    // Unstretched, the picture is drawn at its natural size: here the size it had.
    image.SetStretch(false);
    QCOMPARE(announced.count(), 1);
    image.SetAlignClient(false);
    image.SetStretch(true);
    image.SetClientArea(QRect(0, 11, 640, 480));
    QCOMPARE(announced.count(), 1);
    image.SetAlignClient(true);
    QCOMPARE(announced.count(), 2);
    QCOMPARE(image.ShownSize(), QSize(640, 480) * image.devicePixelRatioF());
  }
};

QTEST_MAIN(ImageControlTest)
#include "test_image_control.moc"
