#include <signal.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "platform/files/AppPaths.h"
#include "platform/files/IniFile.h"
#include "platform/net/SnapshotDownload.h"
#include "platform/net/UrlCache.h"
#include "platform/ui/Dialogs.h"
#include "state/ViewerState.h"
#include "tests/support/Patience.h"
#include "tests/support/ViewerFixture.h"
#include "tools/loopback/TestHttpServer.h"
#include "viewer/Form1.h"

// Files the viewer writes are whole after any crash: a child process writes them in a loop and
// is killed with SIGKILL at random moments; each time the file holds the old content or the new.

namespace {

constexpr int kSettingsKills = 25;
constexpr int kFileKills = 15;
constexpr int kMaxKillDelayMs = 25;
const QString kCacheUrl = "http://cam.example.org/live/durable.jpg";

std::string TableUrl(int generation, int slot) {
  return "http://cam" + std::to_string(slot) + ".example.org/generation/" +
         std::to_string(generation) + "/" + std::string(120, static_cast<char>('a' + slot)) +
         ".jpg";
}

std::int32_t TableSeconds(int generation, int slot) {
  return (generation + slot) % 300 + 5;
}

// Two contents told apart by every byte after the JPEG start, large enough that writing them takes
// a while.
QByteArray Content(char which) {
  QByteArray bytes(2 * 1024 * 1024, which);
  for (qsizetype i = 0; i < bytes.size(); i += 4096) bytes[i] = static_cast<char>(i / 4096);
  bytes.replace(0, 2, "\xFF\xD8");  // a snapshot takes only what starts as a JPEG does
  return bytes;
}

void SayReady() {
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
}

// Saves the channel table through the close handler, generation after generation.
int SaveSettingsForever(const std::string& path, int generation) {
  OverrideSettingsFilePath(path);
  SetDialogScript([](const DialogRequest&) { return DialogAnswer{}; });
  auto form = MakeViewer();
  Program& P = form->program;
  for (bool first = true;; first = false, ++generation) {
    for (int n = 2; n <= CHMax; ++n) {
      P.CHUrl[n] = TableUrl(generation, n);
      P.CHTime[n] = TableSeconds(generation, n) * 1000;
    }
    form->FormClose();
    if (first) SayReady();
  }
}

// Downloads two pictures over loopback into the same snapshot file, one after the other.
int SaveSnapshotsForever(const std::string& target) {
  TestHttpServer server;
  for (const char which : {'A', 'B'}) {
    TestHttpServer::Response response;
    response.headers = {{"Content-Type", "image/jpeg"}};
    response.body = Content(which);
    server.Route(QString("/%1.jpg").arg(which), response);
  }
  TDomEvent saver;
  int downloads = 0;
  const auto next = [&] {
    const QString url = server.Url(downloads++ % 2 ? "/B.jpg" : "/A.jpg");
    saver.DownloadToFile(url.toStdString(), target);
  };
  QObject::connect(&saver, &TDomEvent::Finished, [&](bool ok) {
    if (!ok) QCoreApplication::exit(1);
    if (downloads == 1) SayReady();
    next();
  });
  next();
  return QCoreApplication::exec();
}

// Stores two contents as the same URL's cache entry, one after the other.
int StoreCacheForever() {
  const QByteArray contents[] = {Content('A'), Content('B')};
  for (int i = 0;; ++i) {
    StoreCacheEntry(kCacheUrl.toStdString(), "image/jpeg", contents[i % 2]);
    if (i == 0) SayReady();
  }
}

int RunChild(int argc, char* argv[]) {
  QApplication app(argc, argv);
  const QByteArray mode = argv[1];
  if (mode == "--child-settings" && argc == 4) {
    return SaveSettingsForever(argv[2], std::atoi(argv[3]));
  }
  if (mode == "--child-snapshots" && argc == 3) return SaveSnapshotsForever(argv[2]);
  if (mode == "--child-cache") return StoreCacheForever();
  return 2;
}

}  // namespace

class DurabilityTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(folder_.isValid());
    // The children's built-in channel points at nothing: they never touch the network.
    qputenv("NANOMIRU_DEFAULT_URL", "file:///nonexistent/nanomiru-durability.jpg");
    qputenv("XDG_CACHE_HOME", (folder_.path() + "/cache").toUtf8());
  }

  void settingsFileIsOldOrNewTable() {
    const std::string path = (folder_.path() + "/settings/nanomiru.ini").toStdString();
    int generation = 0;
    for (int kill = 0; kill < kSettingsKills; ++kill) {
      KillWhileRunning(
          {"--child-settings", QString::fromStdString(path), QString::number(generation + 1)});
      const TIniFile ini(path);
      const std::string first = ini.ReadString("Channel", "URL2", "");
      const std::size_t start = first.find("/generation/") + 12;
      const int found = std::atoi(first.substr(start).c_str());
      QVERIFY2(found > generation, first.c_str());
      for (int n = 2; n <= CHMax; ++n) {
        QCOMPARE(ini.ReadString("Channel", "URL" + std::to_string(n), ""), TableUrl(found, n));
        QCOMPARE(ini.ReadString("Channel", "Time" + std::to_string(n), ""),
                 std::to_string(TableSeconds(found, n)));
      }
      generation = found;
    }
    ReportLeftovers(folder_.path() + "/settings", "nanomiru.ini");
  }

  void snapshotIsWholeOrAbsent() {
    const QString target = folder_.path() + "/desktop/NanoMi_snapshot.jpg";
    QDir().mkpath(folder_.path() + "/desktop");
    // Snapshots never replace each other: every one the child made must be whole.
    const QRegularExpression snapshot("^NanoMi_snapshot(-[0-9]+)?\\.jpg$");
    for (int kill = 0; kill < kFileKills; ++kill) {
      KillWhileRunning({"--child-snapshots", target});
      QVERIFY(HoldsOneContent(target));
      for (const QString& name : QDir(folder_.path() + "/desktop").entryList(QDir::Files)) {
        if (snapshot.match(name).hasMatch()) {
          QVERIFY2(HoldsOneContent(folder_.path() + "/desktop/" + name), qPrintable(name));
        }
      }
    }
    ReportLeftovers(folder_.path() + "/desktop", snapshot);
  }

  void cacheFileIsWholeOrAbsent() {
    const QString file = QString::fromStdString(
        CacheFolder() + "/" + CacheFileName(kCacheUrl.toStdString(), "image/jpeg"));
    for (int kill = 0; kill < kFileKills; ++kill) {
      KillWhileRunning({"--child-cache"});
      QVERIFY(HoldsOneContent(file));
    }
    ReportLeftovers(QString::fromStdString(CacheFolder()), QFileInfo(file).fileName());
  }

 private:
  // Starts this program as a child with arguments, waits until it has written once, lets it run
  // a random few milliseconds more and kills it.
  static void KillWhileRunning(const QStringList& arguments) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    QVERIFY2(child.waitForStarted(PatienceMs(10000)), qPrintable(child.errorString()));
    QVERIFY2(child.waitForReadyRead(PatienceMs(30000)), "the child never wrote its file");
    QCOMPARE(child.readLine(), QByteArray("ready\n"));
    const int delayMs = QRandomGenerator::global()->bounded(kMaxKillDelayMs + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    QCOMPARE(::kill(static_cast<pid_t>(child.processId()), SIGKILL), 0);
    QVERIFY(child.waitForFinished(PatienceMs(10000)));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
  }

  // The file is there and holds exactly one of the two contents.
  static bool HoldsOneContent(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = file.readAll();
    return bytes == Content('A') || bytes == Content('B');
  }

  // Temporary files a kill left beside name: harmless, but worth knowing about.
  static void ReportLeftovers(const QString& folder, const QString& name) {
    ReportLeftovers(folder, QRegularExpression("^" + QRegularExpression::escape(name) + "$"));
  }

  // Temporary files a kill left beside the files named: harmless, but worth knowing about.
  static void ReportLeftovers(const QString& folder, const QRegularExpression& names) {
    QStringList others = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    others.removeIf([&](const QString& name) { return names.match(name).hasMatch(); });
    qInfo("%lld temporary files left beside %s by the kills", static_cast<long long>(others.size()),
          qPrintable(names.pattern()));
  }

  QTemporaryDir folder_;
};

int main(int argc, char* argv[]) {
  if (argc >= 2 && QByteArray(argv[1]).startsWith("--child-")) return RunChild(argc, argv);
  QApplication app(argc, argv);
  DurabilityTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_durability.moc"
