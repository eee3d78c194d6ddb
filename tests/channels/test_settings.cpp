#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>
#include <QWindow>
#include <functional>
#include <optional>

#include "platform/files/AppPaths.h"
#include "platform/files/IniFile.h"
#include "state/ViewerState.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/Patience.h"
#include "tests/support/UnreadableFile.h"
#include "tests/support/ViewerFixture.h"
#include "viewer/Form1.h"

namespace {

const std::string kDeleteFileQuestion =
    "モカリンライブカム以外のチャンネルが登録されていません。\r\n"
    "この場合、iniファイルは不要ですが、iniファイルを削除しますか？";

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(file.write(bytes), bytes.size());
}

unsigned ModeOf(const QString& path) {
  struct stat status {};
  if (::stat(QFile::encodeName(path).constData(), &status) != 0) return 0;
  return status.st_mode & 07777;
}

// What the viewer says when it cannot read the settings file at path, for reason.
QString UnreadableMessage(const QString& path, const QString& reason) {
  return "iniファイルを読み込めません（" + reason + "）。\r\n" + path +
         "\r\nこのファイルは変更せず、今回のチャンネルは保存しません。";
}

// Why the settings file cannot be read, for each kind of UnreadableFile.
QString ReasonFor(const QString& kind) {
  if (kind == "over the limit") return "大きすぎます (1 MiB 超)";
  if (kind == "no read permission") return "読み取りを許可されていません";
  if (kind == "link to itself") return "ファイルを開けません";
  return "通常のファイルではありません";
}

// The lines the close handler writes for the empty slots from `from` to the last.
QByteArray EmptySlots(int from) {
  QByteArray lines;
  for (int slot = from; slot <= CHMax; ++slot) {
    lines += "URL" + QByteArray::number(slot) + "=\nTime" + QByteArray::number(slot) + "=0\n";
  }
  return lines;
}

const QString kAbsent = QStringLiteral("(absent)");

// The value of a key in the Channel section of the file at path, kAbsent when there is none.
QString StoredValue(const QString& path, const QString& key) {
  const TIniFile ini(path.toStdString());
  return Q(ini.ReadString("Channel", key.toStdString(), kAbsent.toStdString()));
}

// One stored channel: its URL and its time in seconds.
struct Stored {
  QString url;
  int seconds;
};

}  // namespace

Q_DECLARE_METATYPE(QList<Stored>)

class SettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    home_ = std::make_unique<TemporaryHome>();
    UseDefaultUrl(TemporaryHome::FileUrl(home_->Path() + "/none.jpg"));
  }

  // Every test keeps its settings in a folder of its own.
  void init() {
    folder_ = home_->Path() + "/run" + QString::number(++runs_);
    QVERIFY(QDir().mkpath(folder_));
    path_ = folder_ + "/nanomiru.ini";
    OverrideSettingsFilePath(path_.toStdString());
  }

  // Stored channels come to slots 2, 3, … in their order, each with its own time, and are
  // written back there, every other slot with an empty URL.
  void gapsAreClosed_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QList<Stored>>("channels");
    QTest::newRow("only slot 4") << QByteArray(
                                        "[Channel]\r\nURL4=http://cam/four.jpg\r\nTime4=45\r\n")
                                 << QList<Stored>{{"http://cam/four.jpg", 45}};
    QTest::newRow("slots 3, 7 and 12")
        << QByteArray(
               "[Channel]\nURL2=\nTime2=99\nURL3=http://cam/3.jpg\nTime3=5\n"
               "URL7=http://cam/7.jpg\nTime7=70\nURL12=http://cam/12.jpg\nTime12=300\n")
        << QList<Stored>{
               {"http://cam/3.jpg", 5}, {"http://cam/7.jpg", 70}, {"http://cam/12.jpg", 300}};
  }
  void gapsAreClosed() {
    QFETCH(QByteArray, file);
    QFETCH(QList<Stored>, channels);
    WriteBytes(path_, file);
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    for (int slot = 2; slot <= CHMax; ++slot) {
      const int index = slot - 2;
      const bool filled = index < channels.size();
      QCOMPARE(Q(CHUrl[slot]), filled ? channels[index].url : QString());
      if (filled) QCOMPARE(CHTime[slot], channels[index].seconds * 1000);
    }

    QVERIFY(form->close());

    QVERIFY(dialogs.Shown().empty());
    for (int slot = 2; slot <= CHMax; ++slot) {
      const int index = slot - 2;
      const bool filled = index < channels.size();
      const QString n = QString::number(slot);
      QCOMPARE(StoredValue(path_, "URL" + n), filled ? channels[index].url : QString());
      QVERIFY(StoredValue(path_, "Time" + n) != kAbsent);
      if (filled)
        QCOMPARE(StoredValue(path_, "Time" + n), QString::number(channels[index].seconds));
    }
  }

  void storedTimes_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("milliseconds");
    QTest::newRow("60") << QByteArray("60") << 60000;
    QTest::newRow("0") << QByteArray("0") << 0;
    QTest::newRow("outside 5..300 is kept") << QByteArray("1000") << 1000000;
    QTest::newRow("hexadecimal") << QByteArray("$3C") << 60000;
    QTest::newRow("abc") << QByteArray("abc") << 0;
    QTest::newRow("empty") << QByteArray("") << 0;
    QTest::newRow("negative") << QByteArray("-5") << 0;
    QTest::newRow("largest") << QByteArray("2147483") << 2147483000;
    QTest::newRow("one too large") << QByteArray("2147484") << 0;
    QTest::newRow("far too large") << QByteArray("4294968") << 0;
    QTest::newRow("beyond 32 bits") << QByteArray("99999999999") << 0;
  }
  void storedTimes() {
    QFETCH(QByteArray, stored);
    QFETCH(int, milliseconds);
    WriteBytes(path_, "[Channel]\nURL2=http://cam/a.jpg\nTime2=" + stored + "\n");
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    QCOMPARE(Q(CHUrl[2]), QStringLiteral("http://cam/a.jpg"));
    QCOMPARE(CHTime[2], milliseconds);
  }

  // A file kept by hand: its comments and other sections survive the viewer's save.
  void handWrittenFileKeepsItsContent() {
    WriteBytes(path_,
               "; my cameras\r\n"
               "[General]\r\n"
               "Foo = bar\r\n"
               "\r\n"
               "; the garden\r\n"
               "[channel]\r\n"
               "url2 = http://cam/garden.jpg\r\n"
               "time2 = 60\r\n"
               "\r\n"
               "[Other]\r\n"
               "x=1\r\n"
               "; the end\r\n");
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    QCOMPARE(Q(CHUrl[2]), QStringLiteral("http://cam/garden.jpg"));
    QCOMPARE(CHTime[2], 60000);
    CHUrl[3] = "http://cam/door.jpg";
    CHTime[3] = 20000;

    QVERIFY(form->close());

    const QByteArray saved = ReadBytes(path_);
    const QByteArrayList lines = saved.split('\n');
    for (const char* kept : {"; my cameras", "[General]", "Foo = bar", "; the garden", "[Other]",
                             "x=1", "; the end"}) {
      QVERIFY2(lines.count(kept) == 1, kept + ("  missing or doubled in:\n" + saved));
    }
    QCOMPARE(StoredValue(path_, "URL2"), QStringLiteral("http://cam/garden.jpg"));
    QCOMPARE(StoredValue(path_, "Time2"), QStringLiteral("60"));
    QCOMPARE(StoredValue(path_, "URL3"), QStringLiteral("http://cam/door.jpg"));
    QCOMPARE(StoredValue(path_, "Time3"), QStringLiteral("20"));
    QCOMPARE(StoredValue(path_, "URL12"), QString());
  }

  // Files written on Japanese Windows hold the ANSI code page; the save is UTF-8.
  void cp932FileIsRead() {
    // "カメラ" in CP932.
    WriteBytes(path_, "[Channel]\r\nURL2=http://cam/\x83\x4a\x83\x81\x83\x89.jpg\r\nTime2=10\r\n");
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    QCOMPARE(Q(CHUrl[2]), QStringLiteral("http://cam/カメラ.jpg"));
    QCOMPARE(CHTime[2], 10000);

    QVERIFY(form->close());
    QVERIFY(ReadBytes(path_).contains(QStringLiteral("URL2=http://cam/カメラ.jpg\n").toUtf8()));
  }

  void closingWithoutChannels_data() {
    QTest::addColumn<bool>("fileBefore");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("fileAfter");
    QTest::newRow("no file: no question") << false << false << false;
    QTest::newRow("a file, answered No") << true << false << true;
    QTest::newRow("a file, answered Yes") << true << true << false;
  }
  void closingWithoutChannels() {
    QFETCH(bool, fileBefore);
    QFETCH(bool, yes);
    QFETCH(bool, fileAfter);
    const QByteArray old = "[Channel]\r\n; nothing here any more\r\nURL2=\r\nTime2=30\r\n";
    if (fileBefore) WriteBytes(path_, old);
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    dialogs.Answer(yes);

    QVERIFY(form->close());

    QCOMPARE(dialogs.Shown().size(), std::size_t(fileBefore ? 1 : 0));
    if (fileBefore) {
      QCOMPARE(dialogs.Shown()[0].kind, DialogKind::Warning);
      QCOMPARE(Q(dialogs.Shown()[0].text), Q(kDeleteFileQuestion));
    }
    QCOMPARE(QFile::exists(path_), fileAfter);
    if (fileAfter) QCOMPARE(ReadBytes(path_), old);
    QCOMPARE(QDir(folder_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(),
             fileAfter ? 1 : 0);
  }

  // A save that cannot be done leaves what was on disk and keeps the window open.
  void failedWrite_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("file size limit") << "file size limit";
    QTest::newRow("folder is a file") << "folder is a file";
  }
  void failedWrite() {
    QFETCH(QString, way);
    const QByteArray old = "[Channel]\nURL2=http://cam/a.jpg\nTime2=60\n";
    QString oldFile = path_;
    if (way == "folder is a file") {
      // The settings' folder is taken by a file; it is that file that must stay whole.
      oldFile = folder_ + "/taken";
      path_ = oldFile + "/nanomiru.ini";
      OverrideSettingsFilePath(path_.toStdString());
    }
    WriteBytes(oldFile, old);
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    CHUrl[2] = "http://cam/a.jpg";
    CHTime[2] = 60000;
    CHUrl[3] = "http://cam/b.jpg";
    CHTime[3] = 20000;
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get(), PatienceMs(5000)));

    std::optional<FileSizeLimit> limit;
    std::function<void()> undo = [] {};
    if (way == "file size limit") {
      limit.emplace(old.size() + 10);
    } else {
      undo = [oldFile] { QFile::remove(oldFile); };
    }
    auto restore = qScopeGuard([&] { undo(); });

    const bool closed = form->close();
    limit.reset();
    undo();
    undo = [] {};

    QVERIFY(!closed);
    QVERIFY(form->isVisible());
    QCOMPARE(dialogs.Shown().size(), std::size_t(1));
    QCOMPARE(dialogs.Shown()[0].kind, DialogKind::Error);
    QCOMPARE(Q(dialogs.Shown()[0].text), path_ + " に書き込めません.");
    if (way == "file size limit") {
      QCOMPARE(ReadBytes(oldFile), old);
      QCOMPARE(QDir(folder_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
               QStringList{"nanomiru.ini"});
    }

    // With the obstacle gone, closing again saves.
    QVERIFY(form->close());
    QVERIFY(!form->isVisible());
    QCOMPARE(StoredValue(path_, "URL3"), QStringLiteral("http://cam/b.jpg"));
    QCOMPARE(dialogs.Shown().size(), std::size_t(1));
  }

  // Channels added in a run are saved for all eleven slots, in a file only its owner reads.
  void addedChannelsAreSaved_data() {
    QTest::addColumn<unsigned>("existingMode");  // 0: no file before
    QTest::addColumn<unsigned>("mode");
    QTest::newRow("new file") << 0u << 0600u;
    QTest::newRow("existing file keeps its mode") << 0640u << 0640u;
  }
  void addedChannelsAreSaved() {
    QFETCH(unsigned, existingMode);
    QFETCH(unsigned, mode);
    if (existingMode) {
      WriteBytes(path_, "[Channel]\n");
      QVERIFY(::chmod(QFile::encodeName(path_).constData(), existingMode) == 0);
    }
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    const QString first = TemporaryHome::FileUrl(home_->Path() + "/first.jpg");
    const QString second = TemporaryHome::FileUrl(home_->Path() + "/second.jpg");
    for (const auto& [url, seconds] : {std::pair{first, "60"}, std::pair{second, "5"}}) {
      dialogs.Answer(true, url.toStdString());
      dialogs.Answer(true, seconds);
      form->PopMnuUrlPlusClick();
    }
    QCOMPARE(Q(CHUrl[3]), second);

    QVERIFY(form->close());

    QByteArray expected =
        "[Channel]\nURL2=" + first.toUtf8() + "\nTime2=60\nURL3=" + second.toUtf8() + "\nTime3=5\n";
    for (int slot = 4; slot <= CHMax; ++slot) {
      expected += "URL" + QByteArray::number(slot) + "=\nTime" + QByteArray::number(slot) + "=0\n";
    }
    QCOMPARE(ReadBytes(path_), expected);
    QCOMPARE(ModeOf(path_), mode);
    QCOMPARE(dialogs.Shown().size(), std::size_t(4));
  }

  // Values are read as the Windows profile functions read them, and the save rewrites only the
  // viewer's own keys: everything else the user keeps in the file stays as it was.
  void handWrittenLinesStayAsTheyWere_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("url");  // slot 2 after reading
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QByteArray>("saved");  // "<empty slots>" stands for slots 3..12
    QTest::newRow("quoted values")
        << QByteArray("[Channel]\nURL2=\"http://cam/a.jpg\"\nTime2='30'\n") << "http://cam/a.jpg"
        << 30 << QByteArray("[Channel]\nURL2=\"http://cam/a.jpg\"\nTime2='30'\n<empty slots>");
    QTest::newRow("the first of repeated keys")
        << QByteArray(
               "[Channel]\nURL2=http://cam/first.jpg\nTime2=10\nURL2=http://cam/second.jpg\n")
        << "http://cam/first.jpg" << 10
        << QByteArray(
               "[Channel]\nURL2=http://cam/first.jpg\nTime2=10\nURL2=http://cam/second.jpg\n"
               "<empty slots>");
    QTest::newRow("lines without =")
        << QByteArray(
               "; my cameras\n[Channel]\ngarden, from the roof\nURL2=http://cam/garden.jpg\n"
               "Time2 = 60\n\n[Other]\njust a note\n")
        << "http://cam/garden.jpg" << 60
        << QByteArray(
               "; my cameras\n[Channel]\ngarden, from the roof\nURL2=http://cam/garden.jpg\n"
               "Time2 = 60\n<empty slots>\n[Other]\njust a note\n");
  }
  void handWrittenLinesStayAsTheyWere() {
    QFETCH(QByteArray, file);
    QFETCH(QString, url);
    QFETCH(int, seconds);
    QFETCH(QByteArray, saved);
    WriteBytes(path_, file);
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    QCOMPARE(Q(CHUrl[2]), url);
    QCOMPARE(CHTime[2], seconds * 1000);
    QVERIFY(CHUrl[3].empty());

    QVERIFY(form->close());

    QVERIFY(dialogs.Shown().empty());
    QCOMPARE(ReadBytes(path_), saved.replace("<empty slots>", EmptySlots(3)));
  }

  // A settings file the viewer could not read is never written over: the user is told at
  // start-up, the channels of the run stay in memory, and closing still closes.
  void unreadableFileIsLeftAlone_data() {
    QTest::addColumn<QString>("kind");
    for (const QString& kind : UnreadableFile::Kinds()) QTest::newRow(qPrintable(kind)) << kind;
  }
  void unreadableFileIsLeftAlone() {
    QFETCH(QString, kind);
    const UnreadableFile unreadable(path_, kind, TIniFile::kMaxFileBytes);
    if (!unreadable.SkipReason().isEmpty()) QSKIP(qPrintable(unreadable.SkipReason()));
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    for (int slot = 2; slot <= CHMax; ++slot) QVERIFY(CHUrl[slot].empty());
    QCOMPARE(dialogs.Shown().size(), std::size_t(1));
    QCOMPARE(dialogs.Shown()[0].kind, DialogKind::Message);
    QCOMPARE(Q(dialogs.Shown()[0].text), UnreadableMessage(path_, ReasonFor(kind)));
    CHUrl[2] = "http://cam/a.jpg";
    CHTime[2] = 30000;
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get(), PatienceMs(5000)));

    QVERIFY(form->close());

    QVERIFY(!form->isVisible());
    QCOMPARE(dialogs.Shown().size(), std::size_t(1));
    QVERIFY(unreadable.Unchanged());
    QCOMPARE(QDir(folder_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList{"nanomiru.ini"});
  }

  // A file that was read at start-up but cannot be read at close is not written over either.
  void fileUnreadableAtCloseIsLeftAlone() {
    WriteBytes(path_, "[Channel]\nURL2=http://cam/a.jpg\nTime2=30\n");
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    QCOMPARE(Q(CHUrl[2]), QStringLiteral("http://cam/a.jpg"));
    QVERIFY(QFile::remove(path_));
    const UnreadableFile fifo(path_, "FIFO", TIniFile::kMaxFileBytes);

    QVERIFY(form->close());

    QCOMPARE(dialogs.Texts(),
             std::vector<std::string>{UnreadableMessage(path_, ReasonFor("FIFO")).toStdString()});
    QVERIFY(fifo.Unchanged());
  }

  // A line break in a channel never reaches the file, where it would start keys or sections of
  // its own; the close is refused like any failed save.
  void lineBreaksInAChannelAreRefused_data() {
    QTest::addColumn<QByteArray>("url");
    QTest::newRow("LF") << QByteArray("http://cam/b.jpg\nURL4=http://evil/x.jpg");
    QTest::newRow("CR") << QByteArray("http://cam/b.jpg\rURL4=http://evil/x.jpg");
    QTest::newRow("CRLF and a section")
        << QByteArray("http://cam/b.jpg\r\n[Channel]\r\nURL4=http://evil/x.jpg\r\nTime4=5");
  }
  void lineBreaksInAChannelAreRefused() {
    QFETCH(QByteArray, url);
    const QByteArray old = "[Channel]\nURL2=http://cam/a.jpg\nTime2=60\n";
    WriteBytes(path_, old);
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    CHUrl[3] = url.toStdString();
    CHTime[3] = 5000;
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get(), PatienceMs(5000)));

    QVERIFY(!form->close());

    QVERIFY(form->isVisible());
    QCOMPARE(dialogs.Shown().size(), std::size_t(1));
    QCOMPARE(dialogs.Shown()[0].kind, DialogKind::Error);
    QCOMPARE(Q(dialogs.Shown()[0].text),
             QStringLiteral("改行を含む値は iniファイルに書き込めません."));
    QCOMPARE(ReadBytes(path_), old);

    CHUrl[3] = "http://cam/b.jpg";
    QVERIFY(form->close());
    QCOMPARE(StoredValue(path_, "URL3"), QStringLiteral("http://cam/b.jpg"));
    QCOMPARE(StoredValue(path_, "URL4"), QString());
    QCOMPARE(StoredValue(path_, "Time4"), QStringLiteral("0"));
  }

  // A file that holds a password is readable by its owner alone; any other keeps its mode.
  void passwordsMakeTheFileOwnerOnly_data() {
    QTest::addColumn<unsigned>("existingMode");  // 0: no file before
    QTest::addColumn<QStringList>("urls");       // slots 2, 3, …
    QTest::addColumn<unsigned>("mode");
    QTest::newRow("0644, a password")
        << 0644u << QStringList{"http://user:secret@cam/a.jpg"} << 0600u;
    QTest::newRow("0664, a password in a later slot")
        << 0664u << QStringList{"http://cam/a.jpg", "https://u:p@cam:8443/b.jpg"} << 0600u;
    QTest::newRow("0640, an empty password")
        << 0640u << QStringList{"http://user:@cam/a.jpg"} << 0600u;
    QTest::newRow("new file, a password") << 0u << QStringList{"http://u:p@cam/a.jpg"} << 0600u;
    QTest::newRow("0644, a user without password")
        << 0644u << QStringList{"http://user@cam/a.jpg"} << 0644u;
    QTest::newRow("0644, colon and @ after the host")
        << 0644u << QStringList{"http://cam/a.jpg?who=u:p@x"} << 0644u;
    QTest::newRow("0664, no password") << 0664u << QStringList{"http://cam/a.jpg"} << 0664u;
  }
  void passwordsMakeTheFileOwnerOnly() {
    QFETCH(unsigned, existingMode);
    QFETCH(QStringList, urls);
    QFETCH(unsigned, mode);
    if (existingMode) {
      WriteBytes(path_, "[Channel]\n");
      QVERIFY(::chmod(QFile::encodeName(path_).constData(), existingMode) == 0);
    }
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    for (int i = 0; i < urls.size(); ++i) {
      CHUrl[2 + i] = urls[i].toStdString();
      CHTime[2 + i] = 30000;
    }

    QVERIFY(form->close());

    QCOMPARE(ModeOf(path_), mode);
    QCOMPARE(StoredValue(path_, "URL" + QString::number(urls.size() + 1)), urls.last());
  }

  // The next run finds each channel as it was typed, whatever its URL holds.
  void channelsSurviveARestart_data() {
    QTest::addColumn<QString>("url");
    QTest::newRow("password") << "http://user:secret@cam/x.jpg";
    QTest::newRow("query and fragment") << "http://cam/x.jpg?a=1&b=c=d#top";
    QTest::newRow("comment characters") << "http://cam/a;b#c.jpg";
    QTest::newRow("brackets") << "http://[::1]:8080/[x].jpg";
    QTest::newRow("Japanese") << "http://例え.jp/画像 1.jpg";
  }
  void channelsSurviveARestart() {
    QFETCH(QString, url);
    ScriptedDialogs dialogs;
    {
      auto form = MakeViewer();
      CHUrl[2] = "http://cam/first.jpg";
      CHTime[2] = 5000;
      CHUrl[3] = url.toStdString();
      CHTime[3] = 300000;
      QVERIFY(form->close());
    }
    auto form = MakeViewer();
    QCOMPARE(Q(CHUrl[2]), QStringLiteral("http://cam/first.jpg"));
    QCOMPARE(CHTime[2], 5000);
    QCOMPARE(Q(CHUrl[3]), url);
    QCOMPARE(CHTime[3], 300000);
    QVERIFY(CHUrl[4].empty());
    QVERIFY(dialogs.Shown().empty());
  }

  // However the window is closed, the channels are saved.
  void everyCloseSaves_data() {
    QTest::addColumn<bool>("byWindowSystem");
    QTest::newRow("QWidget::close") << false;
    QTest::newRow("window system's close") << true;
  }
  void everyCloseSaves() {
    QFETCH(bool, byWindowSystem);
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    CHUrl[2] = "http://cam/a.jpg";
    CHTime[2] = 30000;
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get(), PatienceMs(5000)));

    QVERIFY(byWindowSystem ? form->windowHandle()->close() : form->close());

    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), PatienceMs(5000));
    QCOMPARE(StoredValue(path_, "URL2"), QStringLiteral("http://cam/a.jpg"));
  }

 private:
  std::unique_ptr<TemporaryHome> home_;
  int runs_ = 0;
  QString folder_;
  QString path_;
};

QTEST_MAIN(SettingsTest)
#include "test_settings.moc"
