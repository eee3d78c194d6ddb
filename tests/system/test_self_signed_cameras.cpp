#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QTest>
#include <QUrl>
#include <cstdio>

#include "display/FetchDisplay.h"
#include "platform/files/AppPaths.h"
#include "platform/files/IniFile.h"
#include "platform/net/CertificateProbe.h"
#include "platform/net/PictureFetcher.h"
#include "platform/net/SnapshotDownload.h"
#include "platform/picture/ImageControl.h"
#include "state/ViewerState.h"
#include "tests/support/JpegMaker.h"
#include "tests/support/Patience.h"
#include "tests/support/RealServers.h"
#include "tests/support/ViewerFixture.h"
#include "viewer/Form1.h"

// Whole viewers against nginx serving HTTPS with a certificate it made itself, as most cameras
// do: the user is asked once whether to trust it, the key is pinned in the settings file and
// read back by the next run, and a key that changes is refused.

namespace {

const int kTimeoutMs = PatienceMs(30000);
const QString kUntrusted = QStringLiteral("証明書が信頼できない");
const QString kChanged = QStringLiteral("証明書が変わりました");

// The fingerprint the user is shown for key's certificate, worked out by Qt's own reading of it.
QString FingerprintOf(SelfSignedKey key) {
  return QSslCertificate(SelfSignedCertificatePem(key))
      .digest(QCryptographicHash::Sha256)
      .toHex(':')
      .toUpper();
}

int PortOf(const QString& url) {
  return QUrl(url).port();
}

// The entry the settings file at path holds for a pinned key, or "(absent)".
QString PinEntry(const QString& path, int entry) {
  const TIniFile ini(path.toStdString());
  return QString::fromStdString(
      ini.ReadString("PinnedKeys", "Pin" + std::to_string(entry), "(absent)"));
}

// A viewer made as the program makes it, its built-in channel's first fetch over, its refreshes
// left to the test.
std::unique_ptr<TForm1> QuietViewer() {
  auto form = MakeViewer();
  ResetAfterTest(*form, 60000);
  return form;
}

// Runs openssl with arguments in folder; false when it fails.
bool OpenSsl(const QString& folder, const QStringList& arguments) {
  QProcess openssl;
  openssl.setWorkingDirectory(folder);
  openssl.setStandardOutputFile(QProcess::nullDevice());
  openssl.setStandardErrorFile(QProcess::nullDevice());
  openssl.start("openssl", arguments);
  return openssl.waitForFinished(kTimeoutMs) && openssl.exitStatus() == QProcess::NormalExit &&
         openssl.exitCode() == 0;
}

// An authority made for the test ("authority.pem") and a certificate it signed for names (such
// as "IP:127.0.0.1"), with its key ("server.pem", "server.key"), in folder.
bool IssueCertificate(const QString& folder, const QString& names) {
  const QStringList newKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                              "-nodes"};
  QFile extensions(folder + "/names.cnf");
  if (!extensions.open(QIODevice::WriteOnly) ||
      extensions.write("subjectAltName=" + names.toUtf8() + "\n") <= 0) {
    return false;
  }
  extensions.close();
  return OpenSsl(folder, QStringList{"req", "-x509"} + newKey +
                             QStringList{"-keyout", "authority.key", "-out", "authority.pem",
                                         "-days", "2", "-subj", "/CN=Test authority"}) &&
         OpenSsl(folder, QStringList{"req"} + newKey +
                             QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj",
                                         "/CN=camera"}) &&
         OpenSsl(folder, {"x509", "-req", "-in", "server.csr", "-CA", "authority.pem", "-CAkey",
                          "authority.key", "-CAcreateserial", "-out", "server.pem", "-days", "2",
                          "-extfile", "names.cnf"});
}

// In a process of its own: a viewer that first shows a camera with a certificate of its own
// making (the question answered No), so that the same fetcher has judged one lately, then shows
// url as a channel and refreshes it once; it prints what it showed, and the questions asked and
// certificates read since the first camera.
int RunTrustedChild(const QString& url) {
  TemporaryHome home;
  UseDefaultUrl(TemporaryHome::FileUrl(home.Path() + "/none.jpg"));
  OverrideSettingsFilePath((home.Path() + "/nanomiru.ini").toStdString());
  ScriptedDialogs dialogs;
  auto form = QuietViewer();
  ViewerState& S = form->state;
  NginxServer selfMade("u", "p", SelfSignedKey::kFirst);
  S.CurUrl = selfMade.Url("/cam.jpg").toStdString();
  form->Feed1->Open(S.CurUrl);
  if (!selfMade.Available() ||
      !QTest::qWaitFor([&] { return dialogs.Shown().size() == 1; }, kTimeoutMs)) {
    std::puts("no question about the first camera");
    return 1;
  }
  dialogs.Forget();
  QSignalSpy probes(form->Probe1, &CertificateProbe::Probed);
  QSignalSpy completed(form->UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete);
  S.CurUrl = url.toStdString();
  form->Feed1->Open(S.CurUrl);
  const bool first = QTest::qWaitFor([&] { return completed.count() == 1; }, kTimeoutMs);
  form->RefTimerTimer();
  const bool second = QTest::qWaitFor([&] { return completed.count() == 2; }, kTimeoutMs);
  std::printf("%s %zu %d\n%s\n",
              !first || !second                ? "late"
              : form->ErrLbl->text().isEmpty() ? "shown"
                                               : "marked",
              dialogs.Shown().size(), static_cast<int>(probes.count()),
              form->ErrLbl->toolTip().toUtf8().constData());
  ResetAfterTest(*form, 60000);
  return 0;
}

QString PinLine(const QString& url, SelfSignedKey key) {
  return "127.0.0.1:" + QString::number(PortOf(url)) + " " +
         QString::fromStdString(SelfSignedPin(key));
}

}  // namespace

class SelfSignedCamerasTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    home_ = std::make_unique<TemporaryHome>();
    UseDefaultUrl(TemporaryHome::FileUrl(home_->Path() + "/none.jpg"));
  }

  void init() {
    folder_ = home_->Path() + "/run" + QString::number(++runs_);
    QVERIFY(QDir().mkpath(folder_));
    path_ = folder_ + "/nanomiru.ini";
    OverrideSettingsFilePath(path_.toStdString());
  }

  // The first failure asks once, with No the default, naming the host, the port and the
  // certificate's fingerprint; the next refresh asks nothing more. Yes shows the picture and
  // keeps the key, and the next run trusts it without a word; No leaves "!". Entries of a hand-
  // edited file that are no pin are passed over, and keep their bytes.
  void askedOnce_data() {
    QTest::addColumn<QByteArray>("fileBefore");  // %1 stands for the server's port
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("entryAfter");  // the entry that holds the pin afterwards
    QTest::newRow("yes") << QByteArray() << true << "Pin1";
    QTest::newRow("no") << QByteArray() << false << "";
    QTest::newRow("yes, beside entries that are no pins")
        << QByteArray(
               "[PinnedKeys]\nPin1=127.0.0.1:%1 sha256//not-a-key\n"
               "Pin2=127.0.0.1:%1 sha256//AAAA\n"
               "Pin3=127.0.0.1:99999 sha256//47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=\n")
        << true << "Pin4";
  }
  void askedOnce() {
    QFETCH(QByteArray, fileBefore);
    QFETCH(bool, yes);
    QFETCH(QString, entryAfter);
    NginxServer camera("u", "p", SelfSignedKey::kFirst);
    if (!camera.Available()) QSKIP("nginx is not installed");
    QFile::remove(path_);
    WriteFile(camera.Root() + "/cam.jpg", MakeJpeg(ColourBlocks(64, 48)));
    const QString url = camera.Url("/cam.jpg");
    const QString port = QString::number(PortOf(url));
    if (!fileBefore.isEmpty()) WriteFile(path_, QString::fromUtf8(fileBefore).arg(port).toUtf8());
    const QByteArray handWritten = fileBefore.isEmpty() ? QByteArray() : ReadFile(path_);

    // The answer, and what the window showed while the question was open.
    std::vector<DialogRequest> shown;
    QString markWhileAsked;
    TForm1* asking = nullptr;
    SetDialogScript([&](const DialogRequest& request) {
      shown.push_back(request);
      if (asking) markWhileAsked = asking->ErrLbl->toolTip();
      return DialogAnswer{yes, {}};
    });
    const auto restore = qScopeGuard([] { SetDialogScript({}); });
    {
      auto form = QuietViewer();
      ViewerState& S = form->state;
      asking = form.get();
      QSignalSpy probes(form->Probe1, &CertificateProbe::Probed);
      S.CurUrl = url.toStdString();
      form->Feed1->Open(S.CurUrl);
      QTRY_COMPARE_WITH_TIMEOUT(shown.size(), std::size_t(1), kTimeoutMs);
      QVERIFY2(markWhileAsked.contains(kUntrusted), qPrintable(markWhileAsked));
      const DialogRequest& question = shown[0];
      QCOMPARE(question.kind, DialogKind::Warning);
      QVERIFY(question.noByDefault);
      const QString text = QString::fromStdString(question.text);
      QVERIFY2(text.contains("ホスト: 127.0.0.1\r\nポート: " + port + "\r\n"), qPrintable(text));
      QVERIFY2(text.contains(FingerprintOf(SelfSignedKey::kFirst)), qPrintable(text));
      if (yes) {
        QTRY_COMPARE_WITH_TIMEOUT(form->Image1->PictureSize(), QSize(64, 48), kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(form->ErrLbl->text().isEmpty(), kTimeoutMs);
        // Kept at once, before anything is closed.
        QCOMPARE(PinEntry(path_, entryAfter.mid(3).toInt()), PinLine(url, SelfSignedKey::kFirst));
      }

      // The next refresh asks nothing, whatever the answer was.
      QSignalSpy completed(form->UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete);
      form->RefTimerTimer();
      QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 1, kTimeoutMs);
      form->RefTimerTimer();
      QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 2, kTimeoutMs);
      QCOMPARE(shown.size(), std::size_t(1));
      QCOMPARE(probes.count(), 1);
      QCOMPARE(form->ErrLbl->text().isEmpty(), yes);
      if (!yes) {
        QVERIFY2(form->ErrLbl->toolTip().contains(kUntrusted), qPrintable(form->ErrLbl->toolTip()));
      }
      ResetAfterTest(*form, 60000);
      QVERIFY(form->close());
    }
    if (!yes) {
      QVERIFY(!ReadFile(path_).contains(QByteArray::fromStdString(SelfSignedPin())));
      return;
    }
    // Every entry that was there before keeps its bytes.
    QVERIFY(ReadFile(path_).startsWith(handWritten));

    // The next run trusts the key it reads, and asks nothing.
    shown.clear();
    auto next = QuietViewer();
    const ChannelOutcome again = FetchAsChannel(*next, url, kTimeoutMs);
    QVERIFY2(!again.marked, qPrintable(again.reason));
    QCOMPARE(again.picture, QSize(64, 48));
    QVERIFY(shown.empty());
    ResetAfterTest(*next, 60000);
  }

  // The refresh timer goes on while the question is open: its failures ask nothing, so no
  // second question ever stacks on the first.
  void noQuestionWhileOneIsOpen() {
    NginxServer camera("u", "p", SelfSignedKey::kFirst);
    if (!camera.Available()) QSKIP("nginx is not installed");
    WriteFile(camera.Root() + "/cam.jpg", MakeJpeg(ColourBlocks(64, 48)));
    auto form = QuietViewer();
    ViewerState& S = form->state;
    std::vector<DialogRequest> shown;
    int refreshesWhileOpen = 0;
    SetDialogScript([&](const DialogRequest& request) {
      shown.push_back(request);
      if (shown.size() == 1) {
        QSignalSpy completed(form->UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete);
        for (int tick = 1; tick <= 2; ++tick) {
          form->RefTimerTimer();
          if (!QTest::qWaitFor([&] { return completed.count() == tick; }, kTimeoutMs)) break;
          ++refreshesWhileOpen;
        }
      }
      return DialogAnswer{};
    });

    S.CurUrl = camera.Url("/cam.jpg").toStdString();
    form->Feed1->Open(S.CurUrl);
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), std::size_t(1), kTimeoutMs);

    SetDialogScript({});
    QCOMPARE(refreshesWhileOpen, 2);
    QCOMPARE(shown.size(), std::size_t(1));
    QCOMPARE(form->ErrLbl->text(), QStringLiteral("!"));
    ResetAfterTest(*form, 60000);
  }

  // A camera whose key changes after it was trusted (its certificate made anew, or another
  // machine at its address) is refused with "!" saying so, and nobody is asked again; the file
  // keeps the key first trusted.
  void changedKeyIsRefused() {
    NginxServer camera("u", "p", SelfSignedKey::kFirst);
    if (!camera.Available()) QSKIP("nginx is not installed");
    WriteFile(camera.Root() + "/cam.jpg", MakeJpeg(ColourBlocks(64, 48)));
    const QString url = camera.Url("/cam.jpg");
    ScriptedDialogs dialogs;
    dialogs.Answer(true);
    auto form = QuietViewer();
    ViewerState& S = form->state;
    QSignalSpy probes(form->Probe1, &CertificateProbe::Probed);
    S.CurUrl = url.toStdString();
    form->Feed1->Open(S.CurUrl);
    QTRY_COMPARE_WITH_TIMEOUT(form->Image1->PictureSize(), QSize(64, 48), kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(form->ErrLbl->text().isEmpty(), kTimeoutMs);

    QVERIFY(camera.Restart(SelfSignedKey::kOther));
    QSignalSpy completed(form->UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete);
    form->RefTimerTimer();
    QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 1, kTimeoutMs);
    form->RefTimerTimer();
    QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 2, kTimeoutMs);

    QCOMPARE(form->ErrLbl->text(), QStringLiteral("!"));
    QVERIFY2(form->ErrLbl->toolTip().contains(kChanged), qPrintable(form->ErrLbl->toolTip()));
    QCOMPARE(dialogs.Shown().size(), std::size_t(1));
    QCOMPARE(probes.count(), 1);
    QCOMPARE(PinEntry(path_, 1), PinLine(url, SelfSignedKey::kFirst));
    ResetAfterTest(*form, 60000);
  }

  // "Cap" downloads the picture from the camera under the same pin as the picture's fetch.
  void snapshotUsesThePin_data() {
    QTest::addColumn<SelfSignedKey>("serverKey");
    QTest::addColumn<bool>("saved");
    QTest::newRow("the pinned key") << SelfSignedKey::kFirst << true;
    QTest::newRow("another key") << SelfSignedKey::kOther << false;
  }
  void snapshotUsesThePin() {
    QFETCH(SelfSignedKey, serverKey);
    QFETCH(bool, saved);
    NginxServer camera("u", "p", serverKey);
    if (!camera.Available()) QSKIP("nginx is not installed");
    WriteFile(camera.Root() + "/cam.jpg", MakeJpeg(ColourBlocks(64, 48)));
    const QString url = camera.Url("/cam.jpg");
    WriteFile(path_, "[PinnedKeys]\nPin1=" + PinLine(url, SelfSignedKey::kFirst).toUtf8() + "\n");
    ScriptedDialogs dialogs;
    auto form = QuietViewer();
    ViewerState& S = form->state;
    const QStringList before =
        QDir(QString::fromStdString(GetDesktopPath())).entryList(QDir::Files);
    S.CurUrl = url.toStdString();
    display::NavigateCurUrl(form->Self());
    QSignalSpy finished(form->DomEvent1, &TDomEvent::Finished);

    form->CapBtnClick();

    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kTimeoutMs);
    QCOMPARE(finished.at(0).at(0).toBool(), saved);
    const QStringList after = QDir(QString::fromStdString(GetDesktopPath())).entryList(QDir::Files);
    QCOMPARE(after.size() - before.size(), saved ? 1 : 0);
    if (!saved) {
      QCOMPARE(dialogs.Shown().size(), std::size_t(1));
      QVERIFY(QString::fromStdString(dialogs.Shown()[0].text).contains(kChanged));
    }
    ResetAfterTest(*form, 60000);
  }

  // A certificate the system trusts is never asked about: it is shown; one it trusts for
  // another name is refused and not offered either. The system's store is the test's own
  // authority added to the system's bundle, mounted over it for a child process alone.
  void trustedCertificatesAskNothing_data() {
    QTest::addColumn<QString>("names");
    QTest::addColumn<QString>("result");
    QTest::newRow("trusted") << "IP:127.0.0.1"
                             << "shown 0 0";
    QTest::newRow("trusted for another name") << "DNS:camera.invalid"
                                              << "marked 0 0";
  }
  void trustedCertificatesAskNothing() {
    QFETCH(QString, names);
    QFETCH(QString, result);
    const QString bundle = "/etc/ssl/certs/ca-certificates.crt";
    if (QProcess::execute("unshare", {"-m", "true"}) != 0 || !QFile::exists(bundle)) {
      QSKIP("no mount namespace to trust a test authority in");
    }
    QVERIFY(IssueCertificate(folder_, names));
    QFile system(bundle);
    QVERIFY(system.open(QIODevice::ReadOnly));
    WriteFile(folder_ + "/bundle.pem", system.readAll() + ReadFile(folder_ + "/authority.pem"));
    NginxServer camera("u", "p", SelfSignedKey::kFirst);
    if (!camera.Available()) QSKIP("nginx is not installed");
    QVERIFY(camera.Restart(ReadFile(folder_ + "/server.pem"), ReadFile(folder_ + "/server.key")));
    WriteFile(camera.Root() + "/cam.jpg", MakeJpeg(ColourBlocks(64, 48)));

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start("unshare", {"-m", "sh", "-c",
                            "mount --bind \"$1\" \"$2\" && exec \"$3\" --trusted-child \"$4\"",
                            "sh", folder_ + "/bundle.pem", bundle,
                            QCoreApplication::applicationFilePath(), camera.Url("/cam.jpg")});
    QVERIFY(child.waitForFinished(3 * kTimeoutMs));
    QCOMPARE(child.exitCode(), 0);
    const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
    QVERIFY(lines.size() >= 2);
    QCOMPARE(QString::fromUtf8(lines[0]), result);
    if (result.startsWith("marked")) {
      QVERIFY2(QString::fromUtf8(lines[1]).contains("安全な接続ができません"),
               lines[1].constData());
    }
  }

  // A TLS failure other than an unknown issuer (here a server that speaks no TLS at all) asks
  // nothing.
  void otherTlsFailuresAskNothing() {
    NginxServer camera("u", "p");
    if (!camera.Available()) QSKIP("nginx is not installed");
    WriteFile(camera.Root() + "/cam.jpg", MakeJpeg(ColourBlocks(64, 48)));
    ScriptedDialogs dialogs;
    auto form = QuietViewer();
    QSignalSpy probes(form->Probe1, &CertificateProbe::Probed);
    const QString url = "https" + camera.Url("/cam.jpg").mid(4);

    const ChannelOutcome outcome = FetchAsChannel(*form, url, kTimeoutMs);
    QSignalSpy completed(form->UIWebBrowser1, &TUIWebBrowser::OnDownloadComplete);
    form->RefTimerTimer();
    QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 1, kTimeoutMs);

    QVERIFY(outcome.marked);
    QVERIFY(dialogs.Shown().empty());
    QCOMPARE(probes.count(), 0);
    ResetAfterTest(*form, 60000);
  }

 private:
  static void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
  }
  static QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  std::unique_ptr<TemporaryHome> home_;
  QString folder_;
  QString path_;
  int runs_ = 0;
};

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc == 3 && QByteArray(argv[1]) == "--trusted-child") {
    return RunTrustedChild(QString::fromLocal8Bit(argv[2]));
  }
  SelfSignedCamerasTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "test_self_signed_cameras.moc"
