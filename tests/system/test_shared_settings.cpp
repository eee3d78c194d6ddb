#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "channels/Channels.h"
#include "channels/PinMerge.h"
#include "channels/WindowMerge.h"
#include "platform/files/AppPaths.h"
#include "platform/files/IniFile.h"
#include "platform/net/PinnedKey.h"
#include "platform/ui/Dialogs.h"
#include "state/ViewerState.h"
#include "tests/support/Patience.h"
#include "tests/support/ViewerFixture.h"
#include "viewer/Form1.h"

// Viewers in several processes save one settings file at the same moments, again and again:
// none loses what another saved, channels, pinned keys or remembered windows.

namespace {

constexpr int kWindows = 4;
constexpr int kRounds = 100;

// The server each window trusts by a key of its own, and that key's entry in the file.
TlsServer WindowServer(int window) {
  return {"cam" + std::to_string(window) + ".example.org", 8443};
}
std::string WindowPin(int window) {
  return "sha256//" + QByteArray(32, static_cast<char>('a' + window)).toBase64().toStdString();
}

std::string ChannelUrl(int window, int round) {
  return "http://cam" + std::to_string(window) + ".example.org/" + std::to_string(round) + ".jpg";
}

// The windows a program ends with in a round: one on its channel of the round, a place of its
// own; every other round a second one.
WindowList EndingWindows(int window, int round) {
  WindowList open{{ChannelUrl(window, round), 4, QRect(200 * window, round, 166, 137), true}};
  if (round % 2 == 1) open.push_back({ChannelUrl(window, round), 6, QRect(0, 0, 214, 177), false});
  return open;
}

// One program: on "go", adds a channel of its own and deletes the one before, round after
// round, and ends each round with windows of its own, saving as closing does; it ends with its
// last channel and windows. Half-way it pins a key for its own server, saved with that round.
int RunWindow(const std::string& path, int window) {
  OverrideSettingsFilePath(path);
  SetDialogScript([](const DialogRequest&) { return DialogAnswer{}; });
  auto form = MakeViewer();
  std::puts("ready");
  std::fflush(stdout);
  std::string go;
  std::getline(std::cin, go);
  try {
    for (int round = 0; round < kRounds; ++round) {
      form->program.CHUrl[2] = ChannelUrl(window, round);
      form->program.CHTime[2] = 30000;
      if (round == kRounds / 2)
        channels::PinKey(form->program, WindowServer(window), WindowPin(window));
      channels::RememberWindows(form->program, EndingWindows(window, round));
      form->FormClose();
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "window %d: %s\n", window, error.what());
    return 1;
  }
  return 0;
}

}  // namespace

class SharedSettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(folder_.isValid());
    qputenv("NANOMIRU_DEFAULT_URL", "file:///nonexistent/nanomiru-shared.jpg");
    qputenv("XDG_CACHE_HOME", (folder_.path() + "/cache").toUtf8());
  }

  // Also where the pinned keys' section already holds a hundred entries of junk: it takes more.
  void everyWindowsLastChannelIsKept_data() {
    QTest::addColumn<int>("junk");
    QTest::newRow("a new file") << 0;
    QTest::newRow("a hundred pin entries of junk") << 100;
  }
  void everyWindowsLastChannelIsKept() {
    QFETCH(int, junk);
    const QString path = folder_.path() + "/nanomiru" + QString::number(junk) + ".ini";
    if (junk > 0) {
      QByteArray entries = "[PinnedKeys]\n";
      for (int entry = 1; entry <= junk; ++entry) {
        entries += "Pin" + QByteArray::number(entry) + "=junk\n";
      }
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly) && file.write(entries) == entries.size());
    }
    std::vector<std::unique_ptr<QProcess>> windows;
    for (int window = 0; window < kWindows; ++window) {
      auto& child = windows.emplace_back(std::make_unique<QProcess>());
      child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
      child->start(QCoreApplication::applicationFilePath(),
                   {"--child-window", path, QString::number(window)});
      QVERIFY(child->waitForReadyRead(PatienceMs(30000)));
      QCOMPARE(child->readLine(), QByteArray("ready\n"));
    }
    for (auto& child : windows) {
      child->write("go\n");
      QVERIFY(child->waitForBytesWritten(PatienceMs(10000)));
    }
    for (auto& child : windows) {
      QVERIFY(child->waitForFinished(PatienceMs(120000)));
      QCOMPARE(child->exitStatus(), QProcess::NormalExit);
      QCOMPARE(child->exitCode(), 0);
    }

    const TIniFile ini(path.toStdString());
    std::vector<std::string> stored;
    for (int n = 2; n <= CHMax; ++n) {
      const std::string url = ini.ReadString("Channel", "URL" + std::to_string(n), "");
      if (!url.empty()) stored.push_back(url);
    }
    std::sort(stored.begin(), stored.end());
    std::vector<std::string> expected;
    for (int window = 0; window < kWindows; ++window) {
      expected.push_back(ChannelUrl(window, kRounds - 1));
    }
    QCOMPARE(stored, expected);

    std::vector<std::string> pins;
    for (const channels::StoredPin& pin : channels::StoredPins(ini)) {
      pins.push_back(pin.server.Text() + " " + pin.pin);
    }
    std::sort(pins.begin(), pins.end());
    std::vector<std::string> expectedPins;
    for (int window = 0; window < kWindows; ++window) {
      expectedPins.push_back(WindowServer(window).Text() + " " + WindowPin(window));
    }
    QCOMPARE(pins, expectedPins);

    WindowList remembered = channels::StoredWindows(ini);
    WindowList expectedWindows;
    for (int window = 0; window < kWindows; ++window) {
      for (const RememberedWindow& open : EndingWindows(window, kRounds - 1)) {
        expectedWindows.push_back(open);
      }
    }
    const auto byUrlAndLevel = [](const RememberedWindow& a, const RememberedWindow& b) {
      return std::tie(a.url, a.level) < std::tie(b.url, b.level);
    };
    std::sort(remembered.begin(), remembered.end(), byUrlAndLevel);
    std::sort(expectedWindows.begin(), expectedWindows.end(), byUrlAndLevel);
    QCOMPARE(remembered, expectedWindows);
  }

 private:
  QTemporaryDir folder_;
};

int main(int argc, char* argv[]) {
  if (argc == 4 && QByteArray(argv[1]) == "--child-window") {
    QApplication app(argc, argv);
    return RunWindow(argv[2], std::atoi(argv[3]));
  }
  QApplication app(argc, argv);
  SharedSettingsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_shared_settings.moc"
