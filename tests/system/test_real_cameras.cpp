#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "platform/net/PictureFetcher.h"
#include "platform/picture/ImageControl.h"
#include "state/ViewerState.h"
#include "tests/support/JpegMaker.h"
#include "tests/support/RealServers.h"
#include "tests/support/ViewerFixture.h"
#include "viewer/Form1.h"

namespace {

const QString kUser = "viewer";
const QString kPassword = "s3cret-pw";
// Long enough that only the server, never the watchdog, ends a download here.
constexpr int kRefreshMs = 300'000;

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

// The viewer against the servers users' cameras and web hosts run.
class RealCamerasTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    home_ = std::make_unique<TemporaryHome>();
    picture_ = MakeJpeg(PhotoLike(320, 240, 0.3, 21));
    nginx_ = std::make_unique<NginxServer>(kUser, kPassword);
    lighttpd_ = std::make_unique<LighttpdServer>(kUser, kPassword);
    for (const QString& root : {nginx_->Root(), lighttpd_->Root()}) {
      QVERIFY(WriteFile(root + "/cam.jpg", picture_));
      QVERIFY(WriteFile(root + "/private/cam.jpg", picture_));
    }
    QVERIFY(WriteFile(nginx_->Root() + "/cgi-bin/snapshot.cgi", picture_));
    UseDefaultUrl(home_->FileUrl(home_->Write("builtin.jpg", picture_)));
    form_ = MakeViewer();
    QTRY_VERIFY_WITH_TIMEOUT(!form_->Image1->Empty(), ServerWaitMs());
    DriveRefreshesByHand(*form_, kRefreshMs);
  }

  void cleanup() { ResetAfterTest(*form_, kRefreshMs); }

  void cleanupTestCase() { form_.reset(); }

  // Plain pictures and both authentication schemes: the right password shows the picture, a
  // wrong one ends in "!" as soon as the server says no, and no text shows the password.
  void fetchesFromRealServers_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("reason");

    QTest::newRow("nginx, plain") << "nginx"
                                  << "/cam.jpg"
                                  << "" << true << "";
    QTest::newRow("nginx, snapshot script") << "nginx"
                                            << "/cgi-bin/snapshot.cgi?res=hd"
                                            << "" << true << "";
    QTest::newRow("nginx, Basic") << "nginx"
                                  << "/private/cam.jpg" << kPassword << true << "";
    QTest::newRow("nginx, Basic, wrong password") << "nginx"
                                                  << "/private/cam.jpg"
                                                  << "wrong" << false << "401";
    QTest::newRow("nginx, Basic, none given") << "nginx"
                                              << "/private/cam.jpg"
                                              << "" << false << "401";
    QTest::newRow("lighttpd, plain") << "lighttpd"
                                     << "/cam.jpg"
                                     << "" << true << "";
    QTest::newRow("lighttpd, Digest") << "lighttpd"
                                      << "/private/cam.jpg" << kPassword << true << "";
    QTest::newRow("lighttpd, Digest, wrong password") << "lighttpd"
                                                      << "/private/cam.jpg"
                                                      << "wrong" << false << "401";
  }
  void fetchesFromRealServers() {
    QFETCH(QString, server);
    QFETCH(QString, path);
    QFETCH(QString, password);
    QFETCH(bool, shown);
    QFETCH(QString, reason);
    const bool nginx = server == "nginx";
    if (!(nginx ? nginx_->Available() : lighttpd_->Available())) QSKIP("server not installed");
    const QString userInfo = password.isEmpty() ? QString() : kUser + ":" + password;
    ScriptedDialogs dialogs;

    const ChannelOutcome outcome =
        Fetch(nginx ? nginx_->Url(path, userInfo) : lighttpd_->Url(path, userInfo));

    QVERIFY2(outcome.marked == !shown && outcome.reason.contains(reason),
             qPrintable(outcome.reason));
    QCOMPARE(outcome.picture, shown ? QSize(320, 240) : QSize(0, 0));
    QVERIFY(!outcome.reason.contains(kPassword));
    QVERIFY(dialogs.Shown().empty());
  }

  // A refresh of a picture that has not changed is answered 304 and keeps it on show.
  void unchangedPictureIsRevalidated() {
    if (!nginx_->Available()) QSKIP("nginx not installed");
    QVERIFY(!Fetch(nginx_->Url("/cam.jpg")).marked);
    QSignalSpy completed(form_->UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete);

    form_->PopMnuRefClick();

    QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 1, ServerWaitMs());
    QCOMPARE(nginx_->Statuses("/cam.jpg").value(nginx_->Statuses("/cam.jpg").size() - 1), 304);
    QCOMPARE(form_->ErrLbl->text(), QString());
    QCOMPARE(form_->Image1->PictureSize(), QSize(320, 240));
  }

  // A camera that keeps rewriting one picture file: written beside and renamed, every load
  // shows a picture; rewritten in place, a load may catch it half written, but the viewer goes
  // on and the next whole picture clears the "!".
  void pictureFileThatKeepsChanging_data() {
    QTest::addColumn<bool>("atomic");
    QTest::newRow("renamed into place") << true;
    QTest::newRow("rewritten in place") << false;
  }
  void pictureFileThatKeepsChanging() {
    QFETCH(bool, atomic);
    const QString file = home_->Path() + (atomic ? "/atomic.jpg" : "/inplace.jpg");
    FfmpegCamera camera = FfmpegCamera::Pictures(file, 10, atomic);
    if (!camera.Available()) QSKIP("ffmpeg not installed");
    ScriptedDialogs dialogs;
    int marked = 0;
    for (int i = 0; i < 20; ++i) {
      const ChannelOutcome outcome = Fetch(camera.Url());
      if (outcome.marked)
        ++marked;
      else
        QCOMPARE(outcome.picture, QSize(320, 240));
      QTest::qWait(37);  // lands at another point of the camera's cycle each time
    }
    if (atomic) QCOMPARE(marked, 0);
    // The picture on show at the end is a whole one.
    QTRY_VERIFY_WITH_TIMEOUT(!Fetch(camera.Url()).marked, ServerWaitMs());
    QVERIFY(dialogs.Shown().empty());
  }

 private:
  ChannelOutcome Fetch(const QString& url) { return FetchAsChannel(*form_, url, ServerWaitMs()); }

  std::unique_ptr<TemporaryHome> home_;
  std::unique_ptr<NginxServer> nginx_;
  std::unique_ptr<LighttpdServer> lighttpd_;
  std::unique_ptr<TForm1> form_;
  QByteArray picture_;
};

QTEST_MAIN(RealCamerasTest)
#include "test_real_cameras.moc"
