#include <signal.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <memory>

#include "platform/ui/ProgramDoor.h"
#include "tests/support/Patience.h"

// One program per settings file, with real programs: a second start on the same file hands its
// window to the running program and ends with 0; a program on another file is not reached; a
// program that hangs or is gone holds no start up for long, and the start that ran on its own
// takes the door.

namespace {

// A program: says "open" when it keeps the door, "handed" when a running one took its window
// (and ends with 0), and "window" for each window a later start asked for.
int RunProgram(const std::string& settingsPath) {
  ProgramDoor door(settingsPath);
  if (door.HandOverOrOpen()) {
    std::puts("handed");
    return 0;
  }
  QObject::connect(&door, &ProgramDoor::WindowWanted, [] {
    std::puts("window");
    std::fflush(stdout);
  });
  std::puts("open");
  std::fflush(stdout);
  return QCoreApplication::exec();
}

}  // namespace

class ProgramDoorTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(folder_.isValid());
    runtime_ = folder_.path() + "/runtime";
    QVERIFY(QDir().mkpath(runtime_));
    QVERIFY(QFile::setPermissions(
        runtime_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    // This process looks for the door where the programs it starts keep it.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_));
    QVERIFY(QDir().mkpath(folder_.path() + "/a"));
    QVERIFY(QDir().mkpath(folder_.path() + "/b"));
  }

  void cleanup() {
    for (auto& program : programs_) {
      if (program->state() == QProcess::NotRunning) continue;
      ::kill(static_cast<pid_t>(program->processId()), SIGCONT);
      program->terminate();
      program->waitForFinished(PatienceMs(10000));
    }
    programs_.clear();
  }

  // The second start on a file, by another path to it, ends with 0 and its window is opened in
  // the first; a program on another file is a program of its own and reaches neither.
  void secondStartHandsOver() {
    QProcess& first = Start(Settings("a"));
    QCOMPARE(ReadLine(first), QByteArray("open\n"));
    QProcess& other = Start(Settings("b"));
    QCOMPARE(ReadLine(other), QByteArray("open\n"));

    ExpectHanded(Settings("a"));
    ExpectHanded(folder_.path() + "/b/../a/nanomiru.ini");
    QCOMPARE(ReadLine(first), QByteArray("window\n"));
    QCOMPARE(ReadLine(first), QByteArray("window\n"));
    ExpectHanded(Settings("b"));
    QCOMPARE(ReadLine(other), QByteArray("window\n"));
    QCOMPARE(first.readAll(), QByteArray());
  }

  // A program that does not answer holds a start up no longer than a start may wait: it runs on
  // its own, and later starts come to it, not to the one that hangs.
  void hungProgram() {
    QProcess& hung = Start(Settings("a"));
    QCOMPARE(ReadLine(hung), QByteArray("open\n"));
    QCOMPARE(::kill(static_cast<pid_t>(hung.processId()), SIGSTOP), 0);
    QProcess& alone = Start(Settings("a"));
    QCOMPARE(ReadLine(alone), QByteArray("open\n"));
    QCOMPARE(::kill(static_cast<pid_t>(hung.processId()), SIGCONT), 0);
    ExpectHanded(Settings("a"));
    QCOMPARE(ReadLine(alone), QByteArray("window\n"));
    // The program that hung, ending, leaves the door of the one that took it.
    hung.terminate();
    QVERIFY(hung.waitForFinished(PatienceMs(10000)));
    ExpectHanded(Settings("a"));
    QCOMPARE(ReadLine(alone), QByteArray("window\n"));
    QCOMPARE(hung.readAll(), QByteArray());
  }

  // A program killed leaves its socket file behind; the next start opens a door of its own.
  void goneProgram() {
    QProcess& gone = Start(Settings("a"));
    QCOMPARE(ReadLine(gone), QByteArray("open\n"));
    gone.kill();
    QVERIFY(gone.waitForFinished(PatienceMs(10000)));
    QProcess& next = Start(Settings("a"));
    QCOMPARE(ReadLine(next), QByteArray("open\n"));
    ExpectHanded(Settings("a"));
    QCOMPARE(ReadLine(next), QByteArray("window\n"));
  }

  // Callers that connect and say nothing, or something else, open no window and keep no start
  // waiting.
  void strayCallers() {
    QProcess& program = Start(Settings("a"));
    QCOMPARE(ReadLine(program), QByteArray("open\n"));
    const ProgramDoor door(Settings("a").toStdString());
    QLocalSocket silent;
    silent.connectToServer(door.Path());
    QVERIFY(silent.waitForConnected(PatienceMs(5000)));
    QLocalSocket wrong;
    wrong.connectToServer(door.Path());
    QVERIFY(wrong.waitForConnected(PatienceMs(5000)));
    wrong.write(QByteArray(4096, 'x'));
    QVERIFY(wrong.waitForBytesWritten(PatienceMs(5000)));
    ExpectHanded(Settings("a"));
    QCOMPARE(ReadLine(program), QByteArray("window\n"));
    QVERIFY(wrong.waitForDisconnected(PatienceMs(5000)));
    QCOMPARE(wrong.readAll(), QByteArray());
  }

  // The door is the user's alone.
  void doorIsPrivate() {
    QProcess& program = Start(Settings("a"));
    QCOMPARE(ReadLine(program), QByteArray("open\n"));
    const ProgramDoor door(Settings("a").toStdString());
    QVERIFY(door.Path().startsWith(runtime_ + "/"));
    struct stat status {};
    QCOMPARE(::stat(QFile::encodeName(door.Path()).constData(), &status), 0);
    QVERIFY(S_ISSOCK(status.st_mode));
    QCOMPARE(status.st_mode & 077, 0u);
  }

 private:
  QString Settings(const char* folder) const {
    return folder_.path() + "/" + folder + "/nanomiru.ini";
  }

  QProcess& Start(const QString& settings) {
    auto& program = programs_.emplace_back(std::make_unique<QProcess>());
    program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program->start(QCoreApplication::applicationFilePath(), {"--program", settings});
    return *program;
  }

  static QByteArray ReadLine(QProcess& program) {
    while (!program.canReadLine()) {
      if (!program.waitForReadyRead(PatienceMs(10000))) return "(nothing)";
    }
    return program.readLine();
  }

  void ExpectHanded(const QString& settings) {
    QProcess& start = Start(settings);
    QVERIFY(start.waitForFinished(PatienceMs(10000)));
    QCOMPARE(start.exitStatus(), QProcess::NormalExit);
    QCOMPARE(start.exitCode(), 0);
    QCOMPARE(start.readAll(), QByteArray("handed\n"));
  }

  QTemporaryDir folder_;
  QString runtime_;
  std::vector<std::unique_ptr<QProcess>> programs_;
};

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  if (argc == 3 && QByteArray(argv[1]) == "--program") return RunProgram(argv[2]);
  ProgramDoorTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_program_door.moc"
