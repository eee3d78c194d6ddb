#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#include "platform/Error.h"
#include "platform/video/VideoModule.h"
#include "platform/video/VideoModuleLoader.h"

namespace {

// The first file of this process's mappings whose path holds text; empty when none.
QString Mapped(const QString& text) {
  QFile maps("/proc/self/maps");
  if (!maps.open(QIODevice::ReadOnly)) return {};
  for (const QByteArray& line : maps.readAll().split('\n')) {
    const qsizetype path = line.indexOf('/');
    if (path >= 0 && line.contains(text.toUtf8())) return QString::fromUtf8(line.mid(path));
  }
  return {};
}

}  // namespace

// The video module's loader on real files: the program's own module loaded once and kept, and
// every file that is not a usable module refused with its name and the reason.
class VideoModuleLoaderTest : public QObject {
  Q_OBJECT

 private slots:
  void theProgramsModuleIsLoadedOnceAndKept() {
    const std::string file = VideoModuleFile();
    QVERIFY2(std::filesystem::exists(file), file.c_str());
    QVERIFY(Mapped("libavcodec").isEmpty());
    VideoSessions& first = LoadVideoModule(file);
    QVERIFY(!Mapped("libavcodec").isEmpty());
    QCOMPARE(&LoadVideoModule(file), &first);
  }

  void unusableModulesAreRefusedWithTheReason_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << dir_.filePath("none/nanomiru-video.so") << "No such file";
    QTest::newRow("not a library") << dir_.filePath("text.so") << "invalid ELF header";
    QTest::newRow("a library without the entry")
        << Mapped("libjpeg.so") << "undefined symbol: nanomiru_video_module";
    QTest::newRow("an earlier build's module")
        << NANOMIRU_STALE_VIDEO_MODULE << "このプログラムとは版が違います";
  }
  void unusableModulesAreRefusedWithTheReason() {
    QFETCH(QString, file);
    QFETCH(QString, reason);
    for (int attempt = 0; attempt < 2; ++attempt) {  // a later call tries again, and fails again
      try {
        LoadVideoModule(file.toStdString());
        QFAIL("loaded");
      } catch (const Error& error) {
        const QString message = QString::fromUtf8(error.what());
        QVERIFY2(message.contains(file), qPrintable(message));
        QVERIFY2(message.contains(reason), qPrintable(message));
      }
    }
  }

  void initTestCase() {
    QFile text(dir_.filePath("text.so"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write(QByteArray(4096, 'x'));
  }

 private:
  QTemporaryDir dir_;
};

QTEST_MAIN(VideoModuleLoaderTest)
#include "test_video_module_loader.moc"
