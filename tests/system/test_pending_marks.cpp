#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <memory>

#include "display/FetchDisplay.h"
#include "platform/files/AppPaths.h"
#include "platform/picture/ImageControl.h"
#include "platform/video/VideoStream.h"
#include "state/ViewerState.h"
#include "tests/support/JpegMaker.h"
#include "tests/support/Patience.h"
#include "tests/support/RealServers.h"
#include "tests/support/ViewerFixture.h"
#include "tools/loopback/TestHttpServer.h"
#include "viewer/Form1.h"

namespace {

// How bright a picture marked as not live may be at most, as a share of its own brightness.
constexpr double kMostDimmed = 0.6;
// How long the slow cameras take to answer: long enough to look at the window meanwhile.
constexpr int kAnswerMs = 1500;

int Brightness(QRgb colour) {
  return qRed(colour) + qGreen(colour) + qBlue(colour);
}

QImage Drawn(TForm1& form) {
  return form.Image1->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Whether every pixel of now bright enough in plain to tell is at most kMostDimmed as bright,
// and most of them are.
bool Dimmed(const QImage& plain, const QImage& now) {
  if (plain.size() != now.size()) return false;
  int compared = 0;
  for (int y = 0; y < plain.height(); ++y) {
    for (int x = 0; x < plain.width(); ++x) {
      const int before = Brightness(plain.pixel(x, y));
      if (before < 60) continue;
      if (Brightness(now.pixel(x, y)) > before * kMostDimmed) return false;
      ++compared;
    }
  }
  return compared > plain.width() * plain.height() / 2;
}

}  // namespace

// While a step, an add or a reopened video waits for the first picture of what it opens, the
// window goes on showing the picture from before: it is drawn darker and its tooltip names the
// channel it comes from and the one being opened, until the new picture or its "!".
class PendingMarksTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    home_ = std::make_unique<TemporaryHome>();
    OverrideSettingsFilePath((home_->Path() + "/nanomiru.ini").toStdString());
    server_ = std::make_unique<TestHttpServer>();
    TestHttpServer::Response slow = TestHttpServer::Content(MakeJpeg(ColourBlocks(320, 240)));
    slow.delayMs = kAnswerMs;
    server_->Route("/slow.jpg", slow);
    TestHttpServer::Response missing = TestHttpServer::Content("gone", "text/plain", 404);
    missing.delayMs = kAnswerMs;
    server_->Route("/missing.jpg", missing);
    camera_ = std::make_unique<RtspCamera>();
    builtIn_ = home_->FileUrl(home_->Write("builtin.jpg", MakeJpeg(PhotoLike(320, 240, 0, 5))));
    UseDefaultUrl(builtIn_);
  }

  // Each test starts from the built-in channel alone.
  void init() { QFile::remove(home_->Path() + "/nanomiru.ini"); }

  // Each way to open another channel, and what it opens: a still camera that answers late, one
  // that fails late, an RTSP camera whose first key frame is yet to come.
  void pictureFromBeforeIsMarked_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("fails");
    QTest::newRow("step up to a late camera") << "step"
                                              << "/slow.jpg" << false;
    QTest::newRow("add a late camera") << "add"
                                       << "/slow.jpg" << false;
    QTest::newRow("step up to a failing camera") << "step"
                                                 << "/missing.jpg" << true;
    QTest::newRow("step up to an RTSP camera") << "step"
                                               << "rtsp:/h264-high" << false;
  }
  void pictureFromBeforeIsMarked() {
    QFETCH(QString, how);
    QFETCH(QString, path);
    QFETCH(bool, fails);
    const bool rtsp = path.startsWith("rtsp:");
    if (rtsp && !camera_->Available()) QSKIP("GStreamer's RTSP server for Python is not installed");
    const QString url = rtsp ? camera_->Url(path.mid(5)) : server_->Url(path);
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    QTRY_VERIFY_WITH_TIMEOUT(!form->Image1->Empty(), PatienceMs(10'000));
    const QImage plain = Drawn(*form);
    const QString shown = form->Image1->toolTip();
    QVERIFY(!form->Image1->Dimmed());

    if (how == "add") {
      dialogs.Answer(true, url.toStdString());
      dialogs.Answer(true, "300");
      form->PopMnuUrlPlus->trigger();
    } else {
      form->program.CHUrl[2] = url.toStdString();
      form->program.CHTime[2] = 300'000;
      form->CHUpSub();
    }

    QVERIFY2(Dimmed(plain, Drawn(*form)), "the picture from before is drawn darker");
    const QString waiting = form->Image1->toolTip();
    QVERIFY2(waiting.startsWith("以前の画像です。"), qPrintable(waiting));
    QVERIFY2(waiting.contains("\nチャンネル 1: " + builtIn_ + "\n"), qPrintable(waiting));
    QVERIFY2(waiting.endsWith("\n接続中: チャンネル 2: " + url), qPrintable(waiting));
    QCOMPARE(form->ErrLbl->text(), QString());

    QTRY_VERIFY_WITH_TIMEOUT(!form->Image1->Dimmed(), ServerWaitMs());
    QCOMPARE(form->ErrLbl->text(), fails ? QStringLiteral("!") : QString());
    if (fails) {
      // "!" says the new channel failed; the picture still there is named as before.
      QCOMPARE(form->Image1->toolTip(), shown);
      QCOMPARE(Drawn(*form), plain);
    } else {
      QVERIFY2(form->Image1->toolTip().endsWith("\nチャンネル 2: " + url),
               qPrintable(form->Image1->toolTip()));
    }
  }

  // A live video opened again (the window shown again after it was minimised) shows its last
  // picture from before the rest, marked, until its first key frame brings a new one.
  void reopenedVideoIsMarkedUntilItsFirstPicture() {
    if (!camera_->Available()) QSKIP("GStreamer's RTSP server for Python is not installed");
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    QTRY_VERIFY_WITH_TIMEOUT(!form->Image1->Empty(), PatienceMs(10'000));
    const QString url = camera_->Url("/still");
    dialogs.Answer(true, url.toStdString());
    dialogs.Answer(true, "300");
    form->PopMnuUrlPlus->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(form->state.CHPrev, 2, ServerWaitMs());
    QTRY_VERIFY_WITH_TIMEOUT(!form->Image1->Dimmed(), ServerWaitMs());
    const QImage plain = Drawn(*form);

    display::Rest(form->Self());
    QVERIFY(!form->Image1->Dimmed());
    display::Wake(form->Self());

    QVERIFY2(Dimmed(plain, Drawn(*form)), "the picture from before is drawn darker");
    const QString waiting = form->Image1->toolTip();
    QVERIFY2(waiting.contains("\nチャンネル 2: " + url + "\n接続中: チャンネル 2: " + url),
             qPrintable(waiting));
    QTRY_VERIFY_WITH_TIMEOUT(!form->Image1->Dimmed(), ServerWaitMs());
    QCOMPARE(form->ErrLbl->text(), QString());
    QVERIFY(!form->Image1->toolTip().startsWith("以前の画像"));
  }

 private:
  std::unique_ptr<TemporaryHome> home_;
  std::unique_ptr<TestHttpServer> server_;
  std::unique_ptr<RtspCamera> camera_;
  QString builtIn_;
};

QTEST_MAIN(PendingMarksTest)
#include "test_pending_marks.moc"
