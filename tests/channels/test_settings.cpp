#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <optional>

#include "platform/files/AppPaths.h"
#include "platform/files/IniFile.h"
#include "state/ViewerState.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/Patience.h"
#include "tests/support/ProgramTexts.h"
#include "tests/support/TextLines.h"
#include "tests/support/UnreadableFile.h"
#include "tests/support/ViewerFixture.h"
#include "viewer/Form1.h"

namespace {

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

// What the link at path holds, as it was made.
QString LinkText(const QString& path) {
  char text[4096];
  const ssize_t length = ::readlink(QFile::encodeName(path).constData(), text, sizeof text);
  return length < 0 ? QString() : QFile::decodeName(QByteArray(text, length));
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
  bool operator==(const Stored&) const = default;
};

// A settings file holding channels in slots 2, 3, …, as a writer other than this run leaves it.
void WriteChannels(const QString& path, const QList<Stored>& channels) {
  QByteArray bytes = "[Channel]\n";
  for (int i = 0; i < channels.size(); ++i) {
    const QByteArray n = QByteArray::number(i + 2);
    bytes += "URL" + n + "=" + channels[i].url.toUtf8() + "\nTime" + n + "=" +
             QByteArray::number(channels[i].seconds) + "\n";
  }
  const QString temporary = path + ".writing";
  WriteBytes(temporary, bytes);
  QVERIFY(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) ==
          0);
}

// The channels the file at path holds, as the next start reads them.
QList<Stored> ChannelsIn(const QString& path) {
  const TIniFile ini(path.toStdString());
  QList<Stored> channels;
  for (int n = 2; n <= CHMax; ++n) {
    const QString url = Q(ini.ReadString("Channel", "URL" + std::to_string(n), ""));
    if (!url.isEmpty()) {
      channels.append({url, Q(ini.ReadString("Channel", "Time" + std::to_string(n), "")).toInt()});
    }
  }
  return channels;
}

// The user's channels in this run's table: slots 2, 3, …, the rest empty.
void SetTable(Program& P, const QList<Stored>& channels) {
  for (int n = 2; n <= CHMax; ++n) {
    const int index = n - 2;
    P.CHUrl[n] = index < channels.size() ? channels[index].url.toStdString() : std::string();
    P.CHTime[n] = index < channels.size() ? channels[index].seconds * 1000 : 0;
  }
}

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
  // written back there, every other slot with an empty URL; a slot emptied by the move keeps
  // no time, as after a delete.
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
    Program& P = form->program;
    for (int slot = 2; slot <= CHMax; ++slot) {
      const int index = slot - 2;
      const bool filled = index < channels.size();
      QCOMPARE(Q(P.CHUrl[slot]), filled ? channels[index].url : QString());
      QCOMPARE(P.CHTime[slot], filled ? channels[index].seconds * 1000 : 0);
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
    Program& P = form->program;
    QCOMPARE(Q(P.CHUrl[2]), QStringLiteral("http://cam/a.jpg"));
    QCOMPARE(P.CHTime[2], milliseconds);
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
    Program& P = form->program;
    QCOMPARE(Q(P.CHUrl[2]), QStringLiteral("http://cam/garden.jpg"));
    QCOMPARE(P.CHTime[2], 60000);
    P.CHUrl[3] = "http://cam/door.jpg";
    P.CHTime[3] = 20000;

    QVERIFY(form->close());

    const QByteArray saved = ReadBytes(path_);
    // Written with CR LF, it keeps them on every line, the viewer's own included.
    QVERIFY2(saved.endsWith("\r\n") && saved.count("\r\n") == saved.count('\n') &&
                 saved.count("\r\n") == saved.count('\r'),
             saved);
    const QByteArrayList lines = QByteArray(saved).replace("\r\n", "\n").split('\n');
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

  // Whatever bytes a file holds, each channel reads as well as its own line allows, and the save
  // leaves every line it has no change for as it was: a value that could not be read faithfully
  // is never written back re-encoded, not even when its channel moves to another slot.
  void hostileEncodings_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("urls");  // slots 2, 3, … after reading
    QTest::addColumn<QByteArrayList>("savedLines");
    const QByteArray kamera = QStringLiteral("カメラ").toUtf8();
    const QByteArray kameraCp932 = "\x83\x4a\x83\x81\x83\x89";
    const QString kameraUrl = QStringLiteral("http://cam/カメラ.jpg");
    QTest::newRow("byte order mark, a Latin-1 byte in a comment")
        << "\xEF\xBB\xBF; caf\xE9\n[Channel]\nURL2=http://cam/" + kamera +
               ".jpg\nTime2=10\nURL3=http://cam/b.jpg\nTime3=20\n"
        << QStringList{kameraUrl, "http://cam/b.jpg"}
        << QByteArrayList{"\xEF\xBB\xBF; caf\xE9", "URL2=http://cam/" + kamera + ".jpg"};
    QTest::newRow("no byte order mark, a stray 0xFF")
        << "; \xFF\n[Channel]\nURL2=http://cam/" + kamera + ".jpg\nTime2=10\n"
        << QStringList{kameraUrl} << QByteArrayList{"; \xFF", "URL2=http://cam/" + kamera + ".jpg"};
    QTest::newRow("Latin-1 letters that pair up as CP932")
        << "; caf\xE9 r\xE9sum\xE9\n[Channel]\nURL2=http://cam/" + kamera + ".jpg\nTime2=10\n"
        << QStringList{kameraUrl}
        << QByteArrayList{"; caf\xE9 r\xE9sum\xE9", "URL2=http://cam/" + kamera + ".jpg"};
    QTest::newRow("CP932, as older versions wrote")
        << "[Channel]\r\nURL2=http://cam/" + kameraCp932 + ".jpg\r\nTime2=10\r\n"
        << QStringList{kameraUrl} << QByteArrayList{"URL2=http://cam/" + kameraCp932 + ".jpg"};
    QTest::newRow("CP932 and UTF-8 lines")
        << "[Channel]\nURL2=http://cam/" + kameraCp932 + ".jpg\nTime2=10\nURL3=http://cam/" +
               kamera + "/2.jpg\nTime3=10\n"
        << QStringList{kameraUrl, QStringLiteral("http://cam/カメラ/2.jpg")}
        << QByteArrayList{"URL2=http://cam/" + kameraCp932 + ".jpg",
                          "URL3=http://cam/" + kamera + "/2.jpg"};
    QTest::newRow("byte order mark, a stray byte in a URL")
        << QByteArray("\xEF\xBB\xBF[Channel]\nURL2=http://cam/a\xFF.jpg\nTime2=5\n")
        << QStringList{QStringLiteral("http://cam/a\uFFFD.jpg")}
        << QByteArrayList{"URL2=http://cam/a\xFF.jpg"};
    QTest::newRow("a URL neither UTF-8 nor CP932, moved to slot 2")
        << QByteArray("[Channel]\nURL3=http://cam/\xFF\xFE.jpg\nTime3=5\n")
        << QStringList{QStringLiteral("http://cam/\uFFFD\uFFFD.jpg")}
        << QByteArrayList{"URL2=http://cam/\xFF\xFE.jpg", "Time2=5"};
  }
  void hostileEncodings() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, urls);
    QFETCH(QByteArrayList, savedLines);
    WriteBytes(path_, file);
    ScriptedDialogs dialogs;
    const QString added = QStringLiteral("http://cam/新しい.jpg");
    {
      auto form = MakeViewer();
      Program& P = form->program;
      for (int slot = 2; slot <= CHMax; ++slot) {
        const int index = slot - 2;
        QCOMPARE(Q(P.CHUrl[slot]), index < urls.size() ? urls[index] : QString());
      }
      P.CHUrl[2 + urls.size()] = added.toStdString();
      P.CHTime[2 + urls.size()] = 30000;
      QVERIFY(form->close());
    }
    QVERIFY(dialogs.Shown().empty());
    const QByteArrayList lines = ReadBytes(path_).split('\n');
    for (const QByteArray& line : savedLines) {
      QVERIFY2(lines.contains(line) || lines.contains(line + '\r'), line.constData());
    }

    auto form = MakeViewer();
    Program& P = form->program;
    for (int i = 0; i < urls.size(); ++i) QCOMPARE(Q(P.CHUrl[2 + i]), urls[i]);
    QCOMPARE(Q(P.CHUrl[2 + urls.size()]), added);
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

  // Only a run that read the file and found no channel in it offers to delete it, and only
  // while it still holds none; a file never read, or whose channels this run deleted, stays.
  void deleteOfferedOnlyForAFileReadEmpty_data() {
    QTest::addColumn<QList<Stored>>("before");
    QTest::addColumn<bool>("refusedStart");
    QTest::addColumn<QList<Stored>>("table");      // this run's channels at closing
    QTest::addColumn<QList<Stored>>("meanwhile");  // written by someone else before closing
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QList<Stored>>("after");  // empty: the file is gone
    const QList<Stored> a{{"http://cam/a.jpg", 10}};
    const QList<Stored> none;
    QTest::newRow("read, no channel in it") << none << false << none << none << true << none;
    QTest::newRow("built-in URL refused at start") << a << true << none << a << false << a;
    QTest::newRow("built-in URL refused, a channel added")
        << a << true << QList<Stored>{{"http://cam/b.jpg", 20}} << a << false
        << QList<Stored>{{"http://cam/a.jpg", 10}, {"http://cam/b.jpg", 20}};
    QTest::newRow("another window saved a channel since")
        << none << false << none << QList<Stored>{{"http://cam/c.jpg", 30}} << false
        << QList<Stored>{{"http://cam/c.jpg", 30}};
  }
  void deleteOfferedOnlyForAFileReadEmpty() {
    QFETCH(QList<Stored>, before);
    QFETCH(bool, refusedStart);
    QFETCH(QList<Stored>, table);
    QFETCH(QList<Stored>, meanwhile);
    QFETCH(bool, asked);
    QFETCH(QList<Stored>, after);
    WriteChannels(path_, before);
    if (refusedStart) UseDefaultUrl("ftp://cam/refused.jpg");
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    UseDefaultUrl(TemporaryHome::FileUrl(home_->Path() + "/none.jpg"));
    SetTable(form->program, table);
    WriteChannels(path_, meanwhile);
    dialogs.Answer(true);

    QVERIFY(form->close());

    const std::vector<std::string> texts = dialogs.Texts();
    QCOMPARE(std::count(texts.begin(), texts.end(), kDeleteFileQuestion), asked ? 1 : 0);
    QCOMPARE(QFile::exists(path_), !after.isEmpty());
    if (!after.isEmpty()) QCOMPARE(ChannelsIn(path_), after);
  }

  // Channels this run deleted are deleted in the file too: no question, and they do not come
  // back at the next start.
  void deletingEveryChannelIsSaved() {
    WriteChannels(path_, {{"http://cam/a.jpg", 10}, {"http://cam/b.jpg", 20}});
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    SetTable(form->program, {});

    QVERIFY(form->close());

    QVERIFY(dialogs.Shown().empty());
    QVERIFY(QFile::exists(path_));
    QCOMPARE(ChannelsIn(path_), QList<Stored>{});
  }

  // What another window or the user saved between this run's read and its save stays: this
  // run's deletions are taken out of the file as it is now, its additions appended after it.
  void changesOfOthersAreKept_data() {
    QTest::addColumn<QList<Stored>>("before");
    QTest::addColumn<QList<Stored>>("table");
    QTest::addColumn<QList<Stored>>("meanwhile");
    QTest::addColumn<QList<Stored>>("after");
    const Stored a{"http://cam/a.jpg", 10}, b{"http://cam/b.jpg", 20}, c{"http://cam/c.jpg", 30},
        x{"http://cam/x.jpg", 40};
    QTest::newRow("both added one")
        << QList<Stored>{a} << QList<Stored>{a, b} << QList<Stored>{a, c} << QList<Stored>{a, c, b};
    QTest::newRow("they deleted one, this run added one")
        << QList<Stored>{a, x} << QList<Stored>{a, x, b} << QList<Stored>{a} << QList<Stored>{a, b};
    QTest::newRow("this run deleted one, they added one")
        << QList<Stored>{a, x} << QList<Stored>{a} << QList<Stored>{a, x, c} << QList<Stored>{a, c};
    QTest::newRow("both deleted the same")
        << QList<Stored>{a, x} << QList<Stored>{a} << QList<Stored>{a} << QList<Stored>{a};
    QTest::newRow("a time edited by hand")
        << QList<Stored>{a} << QList<Stored>{a, b} << QList<Stored>{{"http://cam/a.jpg", 99}}
        << QList<Stored>{{"http://cam/a.jpg", 99}, b};
    QTest::newRow("the same channel added twice")
        << QList<Stored>{} << QList<Stored>{b} << QList<Stored>{b} << QList<Stored>{b, b};
  }
  void changesOfOthersAreKept() {
    QFETCH(QList<Stored>, before);
    QFETCH(QList<Stored>, table);
    QFETCH(QList<Stored>, meanwhile);
    QFETCH(QList<Stored>, after);
    WriteChannels(path_, before);
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    SetTable(form->program, table);
    WriteChannels(path_, meanwhile);

    QVERIFY(form->close());

    QVERIFY(dialogs.Shown().empty());
    QCOMPARE(ChannelsIn(path_), after);
  }

  // A channel added with the menu is in the file at once, with nothing closed.
  void addedChannelIsSavedAtOnce() {
    WriteChannels(path_, {{"http://cam/a.jpg", 10}});
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    ViewerState& S = form->state;
    const QString url = TemporaryHome::FileUrl(home_->Path() + "/added.jpg");
    dialogs.Answer(true, url.toStdString());
    dialogs.Answer(true, "45");
    form->PopMnuUrlPlusClick();
    QCOMPARE(ChannelsIn(path_), (QList<Stored>{{"http://cam/a.jpg", 10}, {url, 45}}));

    S.CHNo = 2;
    dialogs.Answer(true);
    form->PopMnuUrlElaseClick();
    QCOMPARE(ChannelsIn(path_), (QList<Stored>{{url, 45}}));
  }

  // A run that found no file, and deletes the channel it added, leaves no file and asks nothing.
  void addedAndDeletedLeavesNoFile() {
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    dialogs.Answer(true, TemporaryHome::FileUrl(home_->Path() + "/added.jpg").toStdString());
    dialogs.Answer(true, "45");
    form->PopMnuUrlPlusClick();
    QVERIFY(QFile::exists(path_));
    dialogs.Answer(true);
    form->PopMnuUrlElaseClick();

    QVERIFY(form->close());

    QCOMPARE(dialogs.Shown().size(), std::size_t(3));
    QVERIFY(!QFile::exists(path_));
  }

  // A settings file that is a link (as dotfile managers make them) stays a link: the save
  // replaces its target, in the target's folder, and leaves nothing behind.
  void linkIsWrittenThrough_data() {
    QTest::addColumn<QString>("link");  // what the link holds; <folder> stands for its folder
    QTest::newRow("relative") << "dotfiles/nanomiru.ini";
    QTest::newRow("absolute") << "<folder>/dotfiles/nanomiru.ini";
    QTest::newRow("to a link") << "dotfiles/second-link.ini";
  }
  void linkIsWrittenThrough() {
    QFETCH(QString, link);
    link.replace("<folder>", folder_);
    const QString target = folder_ + "/dotfiles/nanomiru.ini";
    WriteChannels(target, {{"http://cam/a.jpg", 10}});
    QVERIFY(QFile::link("nanomiru.ini", folder_ + "/dotfiles/second-link.ini"));
    QVERIFY(::symlink(QFile::encodeName(link).constData(), QFile::encodeName(path_).constData()) ==
            0);
    QVERIFY(::chmod(QFile::encodeName(target).constData(), 0640) == 0);
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    Program& P = form->program;
    QCOMPARE(Q(P.CHUrl[2]), QStringLiteral("http://cam/a.jpg"));
    SetTable(form->program, {{"http://cam/a.jpg", 10}, {"http://cam/b.jpg", 20}});

    QVERIFY(form->close());

    QVERIFY(dialogs.Shown().empty());
    QCOMPARE(LinkText(path_), link);
    QCOMPARE(ChannelsIn(target),
             (QList<Stored>{{"http://cam/a.jpg", 10}, {"http://cam/b.jpg", 20}}));
    QCOMPARE(ModeOf(target), 0640u);
    QCOMPARE(QDir(folder_).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             (QStringList{"dotfiles", "nanomiru.ini"}));
    QCOMPARE(QDir(folder_ + "/dotfiles")
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             (QStringList{"nanomiru.ini", "second-link.ini"}));
  }

  // A file the user made read-only is not replaced: the save fails as any failed write does,
  // and the close is abandoned until the user allows the write.
  void readOnlyFileIsAFailedWrite() {
    WriteChannels(path_, {{"http://cam/a.jpg", 10}});
    const QByteArray old = ReadBytes(path_);
    QVERIFY(::chmod(QFile::encodeName(path_).constData(), 0444) == 0);
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    SetTable(form->program, {{"http://cam/a.jpg", 10}, {"http://cam/b.jpg", 20}});
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get(), PatienceMs(5000)));

    QVERIFY(!form->close());

    QVERIFY(form->isVisible());
    QCOMPARE(dialogs.Texts(),
             std::vector<std::string>{(path_ + " に書き込めません.").toStdString()});
    QCOMPARE(ReadBytes(path_), old);
    QCOMPARE(ModeOf(path_), 0444u);

    QVERIFY(::chmod(QFile::encodeName(path_).constData(), 0644) == 0);
    QVERIFY(form->close());
    QCOMPARE(ChannelsIn(path_),
             (QList<Stored>{{"http://cam/a.jpg", 10}, {"http://cam/b.jpg", 20}}));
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
    Program& P = form->program;
    P.CHUrl[2] = "http://cam/a.jpg";
    P.CHTime[2] = 60000;
    P.CHUrl[3] = "http://cam/b.jpg";
    P.CHTime[3] = 20000;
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
    Program& P = form->program;
    const QString first = TemporaryHome::FileUrl(home_->Path() + "/first.jpg");
    const QString second = TemporaryHome::FileUrl(home_->Path() + "/second.jpg");
    for (const auto& [url, seconds] : {std::pair{first, "60"}, std::pair{second, "5"}}) {
      dialogs.Answer(true, url.toStdString());
      dialogs.Answer(true, seconds);
      form->PopMnuUrlPlusClick();
    }
    QCOMPARE(Q(P.CHUrl[3]), second);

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
    Program& P = form->program;
    QCOMPARE(Q(P.CHUrl[2]), url);
    QCOMPARE(P.CHTime[2], seconds * 1000);
    QVERIFY(P.CHUrl[3].empty());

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
    const UnreadableFile unreadable(path_, kind, limits::kSettingsFileBytes);
    if (!unreadable.SkipReason().isEmpty()) QSKIP(qPrintable(unreadable.SkipReason()));
    ScriptedDialogs dialogs;
    auto form = MakeViewer();
    Program& P = form->program;
    for (int slot = 2; slot <= CHMax; ++slot) QVERIFY(P.CHUrl[slot].empty());
    QCOMPARE(dialogs.Shown().size(), std::size_t(1));
    QCOMPARE(dialogs.Shown()[0].kind, DialogKind::Message);
    QCOMPARE(Q(dialogs.Shown()[0].text), UnreadableMessage(path_, ReasonFor(kind)));
    P.CHUrl[2] = "http://cam/a.jpg";
    P.CHTime[2] = 30000;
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
    Program& P = form->program;
    QCOMPARE(Q(P.CHUrl[2]), QStringLiteral("http://cam/a.jpg"));
    QVERIFY(QFile::remove(path_));
    const UnreadableFile fifo(path_, "FIFO", limits::kSettingsFileBytes);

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
    Program& P = form->program;
    P.CHUrl[3] = url.toStdString();
    P.CHTime[3] = 5000;
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get(), PatienceMs(5000)));

    QVERIFY(!form->close());

    QVERIFY(form->isVisible());
    QCOMPARE(dialogs.Shown().size(), std::size_t(1));
    QCOMPARE(dialogs.Shown()[0].kind, DialogKind::Error);
    QCOMPARE(Q(dialogs.Shown()[0].text),
             QStringLiteral("改行を含む値は iniファイルに書き込めません."));
    QCOMPARE(ReadBytes(path_), old);

    P.CHUrl[3] = "http://cam/b.jpg";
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
    Program& P = form->program;
    for (int i = 0; i < urls.size(); ++i) {
      P.CHUrl[2 + i] = urls[i].toStdString();
      P.CHTime[2 + i] = 30000;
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
      Program& P = form->program;
      P.CHUrl[2] = "http://cam/first.jpg";
      P.CHTime[2] = 5000;
      P.CHUrl[3] = url.toStdString();
      P.CHTime[3] = 300000;
      QVERIFY(form->close());
    }
    auto form = MakeViewer();
    Program& P = form->program;
    QCOMPARE(Q(P.CHUrl[2]), QStringLiteral("http://cam/first.jpg"));
    QCOMPARE(P.CHTime[2], 5000);
    QCOMPARE(Q(P.CHUrl[3]), url);
    QCOMPARE(P.CHTime[3], 300000);
    QVERIFY(P.CHUrl[4].empty());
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
    Program& P = form->program;
    P.CHUrl[2] = "http://cam/a.jpg";
    P.CHTime[2] = 30000;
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
