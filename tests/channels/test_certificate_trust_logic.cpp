// Logic level: trust on first use against FakeWindow, the recording stand-in for the window
// (test_self_signed_cameras follows the same rules through real viewers and nginx).
#include <QDir>
#include <QTest>

#include "channels/ChannelMerge.h"
#include "channels/Channels.h"
#include "display/FetchDisplay.h"
#include "platform/files/AppPaths.h"
#include "platform/files/IniFile.h"
#include "platform/net/CertificateProbe.h"
#include "state/ViewerState.h"
#include "tests/support/FakeWindow.h"
#include "tests/support/TextLines.h"
#include "tests/support/ViewerFixture.h"

// When a server's certificate is read to ask about it, what the question leads to, and that no
// server is asked about twice in a run.

namespace {

const TlsServer kCamera{"cam.example", 443};
const TlsServer kOtherPort{"cam.example", 8443};
const std::string kPin = "sha256//bODGwcnAKk1vv3jwulkp/rDkKzV3/gjuVYU+RWve3/g=";

// The end of window's current fetch, failed at server for an untrusted certificate.
FeedEnd UntrustedAt(const FakeWindow& window, const TlsServer& server) {
  FeedEnd end = window.End("https://cam.example/a.jpg",
                           "安全な接続ができません (証明書が信頼できない可能性があります)");
  end.untrusted = server;
  return end;
}

ProbedCertificate Read(const TlsServer& server) {
  return {server, "AB:CD", kPin, {}};
}

QStringList Asked(const FakeWindow& window) {
  QStringList asked = Lines(window.Calls("ProbeCertificate"));
  asked << Lines(window.Calls("AskRiskyWarning"));
  return asked;
}

// The program and the window's state each test starts from.
struct Fixture : FakeViewer {
  // Hands the end of a fetch to the display and the channels, as the form does.
  void Ended(FakeWindow& window, const FeedEnd& end) {
    if (display::FeedEnded(On(window), end)) channels::CertificateUntrusted(On(window), end);
  }
};

}  // namespace

class CertificateTrustLogicTest : public QObject, private Fixture {
  Q_OBJECT

 private slots:
  void initTestCase() { home_ = std::make_unique<TemporaryHome>(); }

  // Each test starts a run of its own, with a settings file of its own.
  void init() {
    const QString folder = home_->Path() + "/run" + QString::number(++runs_);
    QVERIFY(QDir().mkpath(folder));
    path_ = folder + "/nanomiru.ini";
    OverrideSettingsFilePath(path_.toStdString());
    P = Program();
    S = ViewerState();
    channels::ReadPinnedKeys(P);
  }

  // The first failure at a server reads its certificate; later ones, while it is read, while
  // the question is open and after No, read nothing. Each server is asked about on its own.
  void oneQuestionPerServer() {
    FakeWindow window;
    window.Open("https://cam.example/a.jpg");
    Ended(window, UntrustedAt(window, kCamera));
    window.Refresh();
    Ended(window, UntrustedAt(window, kCamera));
    Ended(window, UntrustedAt(window, kOtherPort));
    QCOMPARE(Asked(window), QStringList({"ProbeCertificate cam.example:443",
                                         "ProbeCertificate cam.example:8443"}));

    window.Forget();
    window.AnswerWarning(false);
    channels::CertificateProbed(On(window), Read(kCamera));
    QCOMPARE(window.Calls("AskRiskyWarning").size(), std::size_t(1));
    QVERIFY(window.Calls("Refresh").empty());
    QVERIFY(channels::PinnedKey(P, "cam.example", 443).empty());

    window.Forget();
    window.Refresh();
    Ended(window, UntrustedAt(window, kCamera));
    QCOMPARE(Asked(window), QStringList());
    QVERIFY(!QFile::exists(path_));
  }

  // The question shows host, port and fingerprint; Yes pins the key, writes it to the file at
  // once and fetches again, and a later failure there asks nothing.
  void yesPinsAndFetchesAgain() {
    FakeWindow window;
    window.Open("https://cam.example/a.jpg");
    Ended(window, UntrustedAt(window, kCamera));
    window.Forget();
    window.AnswerWarning(true);

    channels::CertificateProbed(On(window), Read(kCamera));

    const QStringList questions = Lines(window.Calls("AskRiskyWarning"));
    QCOMPARE(questions.size(), 1);
    QVERIFY2(questions[0].contains("ホスト: cam.example\r\nポート: 443\r\n"),
             qPrintable(questions[0]));
    QVERIFY2(questions[0].contains("AB:CD"), qPrintable(questions[0]));
    QCOMPARE(window.Calls("Refresh").size(), std::size_t(1));
    QCOMPARE(channels::PinnedKey(P, "cam.example", 443), kPin);
    QVERIFY(channels::PinnedKey(P, "cam.example", 8443).empty());
    const TIniFile ini(path_.toStdString());
    QCOMPARE(ini.ReadString("PinnedKeys", "Pin1", ""), "cam.example:443 " + kPin);

    window.Forget();
    Ended(window, UntrustedAt(window, kCamera));
    QCOMPARE(Asked(window), QStringList());
  }

  // A settings file that cannot take the pin never keeps the window from closing: the key is
  // trusted for this run only, which is said once. A section of any length takes another entry.
  void pinTheFileCannotTakeNeverBlocksClosing_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("saved");
    QByteArray junk = "[PinnedKeys]\n";
    for (int entry = 1; entry <= 100; ++entry)
      junk += "Pin" + QByteArray::number(entry) + "=junk\n";
    QTest::newRow("a hundred entries of junk") << junk << false << true;
    // With the channel table as a save writes it, so that only the pin would make it grow.
    QByteArray nearlyFull =
        QByteArray::fromStdString(channels::MergeSettingsBytes({}, {}, {})) + junk;
    while (nearlyFull.size() + 73 < qsizetype(limits::kSettingsFileBytes) - 40) {
      nearlyFull += "; " + QByteArray(70, 'j') + "\n";
    }
    QTest::newRow("as large as a settings file may be") << nearlyFull << false << false;
    QTest::newRow("read-only") << junk << true << false;
  }
  void pinTheFileCannotTakeNeverBlocksClosing() {
    QFETCH(QByteArray, file);
    QFETCH(bool, readOnly);
    QFETCH(bool, saved);
    QFile written(path_);
    QVERIFY(written.open(QIODevice::WriteOnly) && written.write(file) == file.size());
    written.close();
    if (readOnly) QVERIFY(written.setPermissions(QFile::ReadOwner));
    channels::ReadPinnedKeys(P);
    FakeWindow window;
    window.Open("https://cam.example/a.jpg");
    Ended(window, UntrustedAt(window, kCamera));
    window.AnswerWarning(true);

    channels::CertificateProbed(On(window), Read(kCamera));
    for (int close = 0; close < 3; ++close) channels::SaveChannels(On(window), true);

    QCOMPARE(channels::PinnedKey(P, "cam.example", 443), kPin);
    const QStringList told = Lines(window.Calls("ShowMessage"));
    const TIniFile ini(path_.toStdString());
    if (saved) {
      QCOMPARE(told, QStringList());
      QCOMPARE(ini.ReadString("PinnedKeys", "Pin101", ""), "cam.example:443 " + kPin);
    } else {
      QVERIFY2(told.size() == 1, qPrintable(told.join("\n---\n")));
      QVERIFY2(told[0].contains("今回に限り信頼します") && told[0].contains("cam.example:443"),
               qPrintable(told[0]));
      QCOMPARE(QByteArray::fromStdString(ini.Bytes()), file);
    }
  }

  // A certificate that could not be read asks nothing, and the next failure reads it again.
  void unreadCertificateIsReadAgain() {
    FakeWindow window;
    window.Open("https://cam.example/a.jpg");
    Ended(window, UntrustedAt(window, kCamera));
    channels::CertificateProbed(On(window), {kCamera, {}, {}, "接続できません"});
    QCOMPARE(window.Calls("AskRiskyWarning").size(), std::size_t(0));

    window.Forget();
    window.Refresh();
    Ended(window, UntrustedAt(window, kCamera));
    QCOMPARE(Asked(window), QStringList({"ProbeCertificate cam.example:443"}));
  }

  // Completions that end a fetch superseded since, that name no server, or that name a server
  // with a pinned key read no certificate.
  void nothingToAskAbout_data() {
    QTest::addColumn<bool>("superseded");
    QTest::addColumn<bool>("named");
    QTest::addColumn<bool>("pinned");
    QTest::newRow("superseded") << true << true << false;
    QTest::newRow("no server named") << false << false << false;
    QTest::newRow("pinned") << false << true << true;
  }
  void nothingToAskAbout() {
    QFETCH(bool, superseded);
    QFETCH(bool, named);
    QFETCH(bool, pinned);
    FakeWindow window;
    if (pinned) channels::PinKey(P, kCamera, kPin);
    window.Open("https://cam.example/a.jpg");
    const FeedEnd end = UntrustedAt(window, named ? kCamera : TlsServer{});
    if (superseded) window.Refresh();

    Ended(window, end);

    QCOMPARE(Asked(window), QStringList());
  }

 private:
  std::unique_ptr<TemporaryHome> home_;
  QString path_;
  int runs_ = 0;
};

QTEST_MAIN(CertificateTrustLogicTest)
#include "test_certificate_trust_logic.moc"
