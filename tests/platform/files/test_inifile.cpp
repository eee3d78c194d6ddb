/*
 * Exercises TIniFile on real files: what it reads, which bytes a save changes, and what is left
 * when reading or writing fails. Most tests put raw bytes in a fresh temporary folder, open them
 * with TIniFile, and compare the values read or the bytes saved. WriteString changes the object
 * alone and UpdateFile brings the change to disk, so a test must call both before it looks at the
 * file. Reading back goes through a second TIniFile, so that the answer comes from the file and
 * not from the first object's memory. Listings of the folder show whether a save left another file
 * behind.
 */
#include <iconv.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "platform/Error.h"
#include "platform/files/IniFile.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/UnreadableFile.h"

namespace {

// Turns a Qt path into the 8-bit file name encoding of the platform, the form in which the tests
// hand paths to TIniFile.
std::string Local(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

// A file that cannot be opened gives the same empty array as an empty file. The callers compare
// with content that is not empty, so a missing file still fails the test.
QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening with WriteOnly empties an existing file first. The QFile closes when the function
// returns, so the bytes have left its buffer before a TIniFile opens the path. A failed check
// returns from this helper alone: the test is marked as failed, but its caller goes on.
void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(bytes), bytes.size());
}

// The mask drops the file type bits of st_mode and keeps the permission bits, so a regular file
// with mode 0644 gives 0644. The result is 0 when stat fails, which no row of FileMode expects.
unsigned ModeOf(const QString& path) {
  struct stat info {};
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Converts UTF-8 to CP932, or returns an empty array when the converter is not available or the
// text cannot be converted. Callers must check for empty before they rely on the bytes.
QByteArray ToCp932(const QByteArray& utf8) {
  iconv_t converter = iconv_open("CP932", "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return {};
  QByteArray in = utf8;
  // Twice the input is always enough room, as a CP932 character takes at most two bytes and a
  // UTF-8 one at least one.
  QByteArray out(utf8.size() * 2, '\0');
  char* inPtr = in.data();
  char* outPtr = out.data();
  std::size_t inLeft = in.size(), outLeft = out.size();
  const bool ok = iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1);
  iconv_close(converter);
  if (!ok) return {};
  // iconv counts outLeft down as it writes, so the difference is the length used. For one "あ", 3
  // bytes go in, 6 are reserved, 2 are written and 4 are left, which cuts the buffer to 2.
  out.truncate(out.size() - static_cast<int>(outLeft));
  return out;
}

// The default "(absent)" keeps a missing key apart from a key that is there with an empty value;
// an empty default would hide the difference.
QString Read(const TIniFile& ini, const char* section, const char* key) {
  return QString::fromStdString(ini.ReadString(section, key, "(absent)"));
}

}  // namespace

// QTest runs the private slots in the order they are declared. It calls init and the slots ending
// in _data itself, as preparation, and does not count them as tests.
class IniFileTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void MissingFileReadsEmptyAndOpeningCreatesNothing();
  void RoundTrip();
  void NamesIgnoreCase_data();
  void NamesIgnoreCase();
  void BlanksAroundNamesAndValuesAreTrimmed();
  void CommentsAndOtherSectionsSurviveASave_data();
  void CommentsAndOtherSectionsSurviveASave();
  void ValuesReadAsTheProfileFunctionsDo_data();
  void ValuesReadAsTheProfileFunctionsDo();
  void SaveChangesOnlyTheKeysWritten_data();
  void SaveChangesOnlyTheKeysWritten();
  void ValuesTheReaderWouldChangeAreQuoted_data();
  void ValuesTheReaderWouldChangeAreQuoted();
  void LineBreaksAreRefused_data();
  void LineBreaksAreRefused();
  void FileThatCannotBeReadIsNeverWrittenOver_data();
  void FileThatCannotBeReadIsNeverWrittenOver();
  void FileAtTheSizeLimitIsRead();
  void Cp932FileReadsAsUtf8();
  void LongValueIsCut_data();
  void LongValueIsCut();
  void FailedWriteKeepsOldFile_data();
  void FailedWriteKeepsOldFile();
  void FileMode_data();
  void FileMode();
  void CreatesMissingParentFolders();
  void DeleteRemovesFile();

 private:
  QString IniPath() const { return temp_->filePath("nanomiru.ini"); }
  // Hidden and system entries are listed too, so a leftover whose name starts with a dot cannot
  // escape the comparisons.
  QStringList FolderEntries() const {
    return QDir(temp_->path())
        .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  }
  // Held by pointer so that init can replace it; destroying a QTemporaryDir removes the folder
  // with its content.
  std::unique_ptr<QTemporaryDir> temp_;
};

// QTest calls this before each test function and again before each data row, so no row sees the
// files of the one before. The new folder is made first, and the assignment then deletes the old
// one.
void IniFileTest::init() {
  temp_ = std::make_unique<QTemporaryDir>();
  QVERIFY(temp_->isValid());
}

void IniFileTest::MissingFileReadsEmptyAndOpeningCreatesNothing() {
  TIniFile ini(Local(IniPath()));
  QCOMPARE(Read(ini, "Channel", "URL2"), "(absent)");
  ini.WriteString("Channel", "URL2", "http://a/b.jpg");
  // The value was written but UpdateFile was not called, so there must be neither the file nor
  // anything else in the folder.
  QVERIFY(!ini.Exists());
  QCOMPARE(FolderEntries(), QStringList());
  QCOMPARE(QString::fromStdString(ini.FileName()), IniPath());
}

// Covers text outside ASCII and an empty value. A new file starts directly with its section,
// without a blank line above it, and the keys follow in the order they were written.
void IniFileTest::RoundTrip() {
  {
    TIniFile ini(Local(IniPath()));
    ini.WriteString("Channel", "URL2", "http://例え.jp/画像.jpg");
    ini.WriteString("Channel", "Time2", "60");
    ini.WriteString("Channel", "URL3", "");
    ini.UpdateFile();
    QVERIFY(ini.Exists());
  }
  QCOMPARE(ReadBytes(IniPath()),
           QByteArray("[Channel]\nURL2=http://例え.jp/画像.jpg\nTime2=60\nURL3=\n"));
  QCOMPARE(FolderEntries(), QStringList{"nanomiru.ini"});

  TIniFile ini(Local(IniPath()));
  QCOMPARE(Read(ini, "Channel", "URL2"), "http://例え.jp/画像.jpg");
  QCOMPARE(Read(ini, "Channel", "Time2"), "60");
  // URL3 was saved as "URL3=" and must come back empty, while URL4 was never written and gives the
  // default.
  QCOMPARE(Read(ini, "Channel", "URL3"), "");
  QCOMPARE(Read(ini, "Channel", "URL4"), "(absent)");
}

void IniFileTest::NamesIgnoreCase_data() {
  QTest::addColumn<QByteArray>("section");
  QTest::addColumn<QByteArray>("key");
  QTest::newRow("as written") << QByteArray("Channel") << QByteArray("URL2");
  QTest::newRow("lower case") << QByteArray("channel") << QByteArray("url2");
  QTest::newRow("upper case") << QByteArray("CHANNEL") << QByteArray("Url2");
}

void IniFileTest::NamesIgnoreCase() {
  QFETCH(QByteArray, section);
  QFETCH(QByteArray, key);
  WriteBytes(IniPath(), "[Channel]\nURL2=http://a/old.jpg\n");
  {
    TIniFile ini(Local(IniPath()));
    QCOMPARE(Read(ini, section, key), "http://a/old.jpg");
    ini.WriteString(section.toStdString(), key.toStdString(), "http://a/new.jpg");
    ini.UpdateFile();
  }
  // The key is replaced where it stands, not added a second time.
  QCOMPARE(ReadBytes(IniPath()), QByteArray("[Channel]\nURL2=http://a/new.jpg\n"));
}

void IniFileTest::BlanksAroundNamesAndValuesAreTrimmed() {
  // Spaces and tabs go around the section name inside its brackets and around keys and values, but
  // the blank within "b c.jpg" belongs to the value. URL3 has nothing but blanks after its "=" and
  // is present with an empty value.
  WriteBytes(IniPath(), "[ Channel ]\n  URL2  =  http://a/b c.jpg  \n\tTime2\t=\t60\t\nURL3=   \n");
  TIniFile ini(Local(IniPath()));
  QCOMPARE(Read(ini, "Channel", "URL2"), "http://a/b c.jpg");
  QCOMPARE(Read(ini, "Channel", "Time2"), "60");
  QCOMPARE(Read(ini, "Channel", "URL3"), "");
}

void IniFileTest::CommentsAndOtherSectionsSurviveASave_data() {
  QTest::addColumn<QByteArray>("original");
  QTest::addColumn<QByteArrayList>("keptLines");

  // The old URL2 line is not among the kept lines because the save replaces it. Blank lines are
  // not listed either, since the count of each listed line must be exactly one.
  QTest::newRow("CRLF, sections and comments") << QByteArray(
                                                      "; written by hand\r\n"
                                                      "\r\n"
                                                      "[Other]\r\n"
                                                      "; about a\r\n"
                                                      "a=1\r\n"
                                                      "b = two words\r\n"
                                                      "\r\n"
                                                      "; about the channels\r\n"
                                                      "[Channel]\r\n"
                                                      "URL2=http://a/old.jpg\r\n"
                                                      "; between keys\r\n"
                                                      "Time2=60\r\n"
                                                      "\r\n"
                                                      "[Last]\r\n"
                                                      "z=9\r\n"
                                                      "; at the very end\r\n"
                                                      "# another end note\r\n")
                                               << QByteArrayList{"; written by hand",
                                                                 "[Other]",
                                                                 "; about a",
                                                                 "a=1",
                                                                 "b = two words",
                                                                 "; about the channels",
                                                                 "[Channel]",
                                                                 "; between keys",
                                                                 "Time2=60",
                                                                 "[Last]",
                                                                 "z=9",
                                                                 "; at the very end",
                                                                 "# another end note"};
  // There is no Channel section here, so the save has to add one, and the test expects it below
  // the comments.
  QTest::newRow("LF, comments only")
      << QByteArray("; first\n\n; second\n") << QByteArrayList{"; first", "; second"};
  QTest::newRow("LF, comment after the last key")
      << QByteArray("[Channel]\nURL2=http://a/old.jpg\n\n; keep me\n")
      << QByteArrayList{"[Channel]", "; keep me"};
}

void IniFileTest::CommentsAndOtherSectionsSurviveASave() {
  QFETCH(QByteArray, original);
  QFETCH(QByteArrayList, keptLines);
  WriteBytes(IniPath(), original);
  {
    TIniFile ini(Local(IniPath()));
    ini.WriteString("Channel", "URL2", "http://a/new.jpg");
    ini.UpdateFile();
  }
  const QByteArray saved = ReadBytes(IniPath());
  const QByteArray lineEnd = original.contains("\r\n") ? "\r\n" : "\n";
  // Every line kept keeps its line end, and the line written takes the file's.
  const QByteArray unified = QByteArray(saved).replace(lineEnd, "\n");
  // After the file's line end has become "\n", a "\r" still present means a stray CR. The two
  // counts differ if a CRLF file was given a bare LF. In an LF file both counts are the same
  // number, and the search for "\r" does the work.
  QVERIFY2(!unified.contains('\r') && saved.count(lineEnd) == saved.count('\n'), saved);
  const QByteArrayList savedLines = unified.split('\n');
  for (const QByteArray& line : keptLines) {
    QVERIFY2(savedLines.count(line) == 1, line + " missing or doubled in:\n" + saved);
  }
  QVERIFY2(savedLines.contains("URL2=http://a/new.jpg"), saved);

  // Each comment keeps its place before the entry it was written above.
  const auto before = [&](const char* earlier, const char* later) {
    return !savedLines.contains(later) || savedLines.indexOf(earlier) < savedLines.indexOf(later);
  };
  QVERIFY2(before("; about a", "a=1"), saved);
  QVERIFY2(before("; about the channels", "[Channel]"), saved);
  QVERIFY2(before("; between keys", "Time2=60"), saved);
  QVERIFY2(before("z=9", "; at the very end"), saved);
  QVERIFY2(before("; first", "[Channel]"), saved);

  TIniFile reread(Local(IniPath()));
  QCOMPARE(Read(reread, "Channel", "URL2"), "http://a/new.jpg");
  if (savedLines.contains("b = two words")) QCOMPARE(Read(reread, "Other", "b"), "two words");

  // Saving what was saved changes nothing, so blank lines do not pile up over the runs.
  reread.UpdateFile();
  QCOMPARE(ReadBytes(IniPath()), saved);
}

void IniFileTest::ValuesReadAsTheProfileFunctionsDo_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<QString>("key");
  QTest::addColumn<QString>("expected");
  const QByteArray head = "[Channel]\n";
  QTest::newRow("double quotes") << head + "URL2=\"http://a/b.jpg\"\n"
                                 << "URL2"
                                 << "http://a/b.jpg";
  QTest::newRow("single quotes") << head + "URL2='http://a/b.jpg'\n"
                                 << "URL2"
                                 << "http://a/b.jpg";
  // The order of the steps shows here: blanks outside are trimmed first, then the quotes are taken
  // off, and what stood between them is not trimmed again.
  QTest::newRow("blanks outside quotes go, inside stay")
      << head + "URL2 = \t\" http://a/b.jpg \" \n"
      << "URL2"
      << " http://a/b.jpg ";
  // From ""x"" one pair is removed and "x" remains, still in quotes. The writer relies on this
  // when it stores a value that has quotes of its own.
  QTest::newRow("one pair only") << head + "URL2=\"\"x\"\"\n"
                                 << "URL2"
                                 << "\"x\"";
  QTest::newRow("empty quotes") << head + "URL2=\"\"\n"
                                << "URL2"
                                << "";
  QTest::newRow("quotes that do not match") << head + "URL2=\"http://a/b.jpg'\n"
                                            << "URL2"
                                            << "\"http://a/b.jpg'";
  QTest::newRow("quote at one end") << head + "URL2=\"http://a/b.jpg\n"
                                    << "URL2"
                                    << "\"http://a/b.jpg";
  // The same character is first and last here, but a pair needs two, so the quote stays as the
  // value.
  QTest::newRow("a lone quote") << head + "URL2=\"\n"
                                << "URL2"
                                << "\"";
  QTest::newRow("quotes inside") << head + "URL2=a \"b\" c\n"
                                 << "URL2"
                                 << "a \"b\" c";
  QTest::newRow("first of duplicate keys")
      << head + "URL2=http://a/first.jpg\nurl2=http://a/second.jpg\n"
      << "URL2"
      << "http://a/first.jpg";
  // An empty value counts as found. The search ends at the first Time2 and does not go on to the
  // 60 below.
  QTest::newRow("first of duplicate keys, empty") << head + "Time2=\nTime2=60\n"
                                                  << "Time2"
                                                  << "";
  QTest::newRow("first of duplicate sections")
      << head + "URL2=http://a/first.jpg\n[channel]\nURL2=http://a/second.jpg\n"
      << "URL2"
      << "http://a/first.jpg";
  // The search ends with the first section of that name, in any case of letters. A key that stands
  // only in a later one is not found, even though the names match.
  QTest::newRow("key in a later duplicate section")
      << head + "URL2=http://a/first.jpg\n[CHANNEL]\nURL3=http://a/third.jpg\n"
      << "URL3"
      << "(absent)";
  QTest::newRow("line without = is no key") << head + "URL2\nURL2=http://a/b.jpg\n"
                                            << "URL2"
                                            << "http://a/b.jpg";
  QTest::newRow("comment is no key")
      << head + ";URL2=http://a/c.jpg\n#URL2=x\nURL2=http://a/b.jpg\n"
      << "URL2"
      << "http://a/b.jpg";
  // A key above the first section header belongs to no section, so asking for it in Channel gives
  // the default.
  QTest::newRow("key before any section") << "URL2=http://a/b.jpg\n" + head << "URL2"
                                          << "(absent)";
  QTest::newRow("key of the next section") << head + "[Other]\nURL2=http://a/b.jpg\n"
                                           << "URL2"
                                           << "(absent)";
  QTest::newRow("CR line ends") << QByteArray("[Channel]\rURL2=http://a/b.jpg\rTime2=5\r")
                                << "Time2"
                                << "5";
  // The line is split at its first "=", and a later one is part of the value.
  QTest::newRow("value with = in it") << head + "URL2=http://a/b.jpg?x=1\n"
                                      << "URL2"
                                      << "http://a/b.jpg?x=1";
}

void IniFileTest::ValuesReadAsTheProfileFunctionsDo() {
  QFETCH(QByteArray, file);
  QFETCH(QString, key);
  QFETCH(QString, expected);
  WriteBytes(IniPath(), file);
  TIniFile ini(Local(IniPath()));
  QCOMPARE(Read(ini, "Channel", key.toUtf8().constData()), expected);
}

void IniFileTest::SaveChangesOnlyTheKeysWritten_data() {
  QTest::addColumn<QByteArray>("original");
  QTest::addColumn<QByteArrayList>("writes");  // key=value, in section Channel
  QTest::addColumn<QByteArray>("saved");

  // Lines that are neither key, section nor comment are kept byte for byte, including the blanks
  // around "just words".
  QTest::newRow("lines without =")
      << QByteArray("[Channel]\nmy garden camera\nURL2=http://a/old.jpg\n  just words \n")
      << QByteArrayList{"URL2=http://a/new.jpg"}
      << QByteArray("[Channel]\nmy garden camera\nURL2=http://a/new.jpg\n  just words \n");
  // A replaced line is written as key=value without blanks, so "URL2 = " loses its spacing. The
  // lines "b = two  words " and "z= 9" were not written to and keep theirs.
  QTest::newRow("other sections, spacing, comments and blank lines")
      << QByteArray(
             "; top\n\n[Other]\n  b = two  words \n\n\n; about the channels\n[Channel]\n"
             "URL2 = http://a/old.jpg\n\n[Last]\nz= 9\n; end\n")
      << QByteArrayList{"URL2=http://a/new.jpg"}
      << QByteArray(
             "; top\n\n[Other]\n  b = two  words \n\n\n; about the channels\n[Channel]\n"
             "URL2=http://a/new.jpg\n\n[Last]\nz= 9\n; end\n");
  // The comparison is made with the value as read, after trimming and removal of quotes. Both
  // writes match what the file already says, so the lines keep their blanks and quotes.
  QTest::newRow("a value written unchanged keeps its line")
      << QByteArray("[Channel]\n  Time2 = 60  \nURL2 = \"http://a/b.jpg\"\n")
      << QByteArrayList{"Time2=60", "URL2=http://a/b.jpg"}
      << QByteArray("[Channel]\n  Time2 = 60  \nURL2 = \"http://a/b.jpg\"\n");
  QTest::newRow("first of duplicate keys")
      << QByteArray("[Channel]\nURL2=http://a/1.jpg\nURL2=http://a/2.jpg\n")
      << QByteArrayList{"URL2=http://a/new.jpg"}
      << QByteArray("[Channel]\nURL2=http://a/new.jpg\nURL2=http://a/2.jpg\n");
  // "note" has no "=" but still counts as the section's last entry, so the new keys go below it.
  // The blank line and "; next" stay in front of [Other], where they belong.
  QTest::newRow("new keys after the section's last entry")
      << QByteArray("[Channel]\nURL2=http://a/b.jpg\nnote\n\n; next\n[Other]\nx=1\n")
      << QByteArrayList{"Time2=5", "URL3="}
      << QByteArray(
             "[Channel]\nURL2=http://a/b.jpg\nnote\nTime2=5\nURL3=\n\n; next\n[Other]\nx=1\n");
  // Reading looks in the first Channel section alone, so URL3 is new there even though the second
  // section has one. Changing the second would save a value that the reader never returns.
  QTest::newRow("new keys into the first of duplicate sections")
      << QByteArray("[Channel]\nURL2=http://a/b\n[Channel]\nURL3=http://a/c\n")
      << QByteArrayList{"URL3=http://a/d"}
      << QByteArray("[Channel]\nURL2=http://a/b\nURL3=http://a/d\n[Channel]\nURL3=http://a/c\n");
  // The unfinished last line first gets a line end, then one blank line sets off the new section.
  QTest::newRow("new section after the rest")
      << QByteArray("[Other]\nx=1\nlast words") << QByteArrayList{"URL2=http://a/b.jpg", "Time2=5"}
      << QByteArray("[Other]\nx=1\nlast words\n\n[Channel]\nURL2=http://a/b.jpg\nTime2=5\n");
  QTest::newRow("last line without a line end")
      << QByteArray("[Channel]\nURL2=http://a/b.jpg") << QByteArrayList{"Time2=5"}
      << QByteArray("[Channel]\nURL2=http://a/b.jpg\nTime2=5\n");
  QTest::newRow("each line keeps its line end")
      << QByteArray("[Channel]\r\nURL2=http://a/old.jpg\r\nkept words\r; kept\n")
      << QByteArrayList{"URL2=http://a/new.jpg"}
      << QByteArray("[Channel]\r\nURL2=http://a/new.jpg\r\nkept words\r; kept\n");
  // The first line ends in CR LF, so both new lines do too. "; kept" keeps its LF, and "x=1" stays
  // without a line end because nothing is added after it.
  QTest::newRow("new keys end as the first line does")
      << QByteArray("[Channel]\r\nURL2=http://a/b.jpg\r\n; kept\n[Other]\nx=1")
      << QByteArrayList{"Time2=5", "URL3="}
      << QByteArray("[Channel]\r\nURL2=http://a/b.jpg\r\nTime2=5\r\nURL3=\r\n; kept\n[Other]\nx=1");
  QTest::newRow("new section in a CRLF file")
      << QByteArray("[Other]\r\nx=1") << QByteArrayList{"URL2=http://a/b.jpg", "Time2=5"}
      << QByteArray("[Other]\r\nx=1\r\n\r\n[Channel]\r\nURL2=http://a/b.jpg\r\nTime2=5\r\n");
  QTest::newRow("new keys in a CR file")
      << QByteArray("[Channel]\rURL2=http://a/b.jpg") << QByteArrayList{"Time2=5"}
      << QByteArray("[Channel]\rURL2=http://a/b.jpg\rTime2=5\r");
  // A lone CR written next to an LF would read as one CR LF, and two lines would become one.
  QTest::newRow("new key of a CR file before an LF line")
      << QByteArray("[Channel]\rURL2=http://a/b.jpg\n\n") << QByteArrayList{"Time2=5"}
      << QByteArray("[Channel]\rURL2=http://a/b.jpg\nTime2=5\r\n\n");
  // The blank line before the new section would normally be a single LF, but after "x=1\r" that LF
  // would complete a CR LF and the blank line would vanish. It is therefore written as CR LF,
  // while the new section's lines end in LF like the file's first line.
  QTest::newRow("new section after a lone CR in an LF file")
      << QByteArray("[Other]\nx=1\r") << QByteArrayList{"URL2=http://a/b.jpg"}
      << QByteArray("[Other]\nx=1\r\r\n[Channel]\nURL2=http://a/b.jpg\n");
}

void IniFileTest::SaveChangesOnlyTheKeysWritten() {
  QFETCH(QByteArray, original);
  QFETCH(QByteArrayList, writes);
  QFETCH(QByteArray, saved);
  WriteBytes(IniPath(), original);
  {
    TIniFile ini(Local(IniPath()));
    for (const QByteArray& write : writes) {
      // Split at the first "=", as in the file itself. "URL3=" leaves nothing after it and writes
      // an empty value.
      const qsizetype equals = write.indexOf('=');
      ini.WriteString("Channel", write.left(equals).toStdString(),
                      write.mid(equals + 1).toStdString());
    }
    ini.UpdateFile();
  }
  QCOMPARE(ReadBytes(IniPath()), saved);
}

// A value gets double quotes when reading it bare would give something else: when it starts or
// ends with a blank, or is enclosed in a matching pair. Otherwise it is written as it is.
void IniFileTest::ValuesTheReaderWouldChangeAreQuoted_data() {
  QTest::addColumn<QByteArray>("value");
  QTest::addColumn<QByteArray>("line");
  QTest::newRow("plain") << QByteArray("http://a/b.jpg") << QByteArray("URL2=http://a/b.jpg");
  QTest::newRow("empty") << QByteArray("") << QByteArray("URL2=");
  QTest::newRow("quotes inside") << QByteArray("a\"b'c") << QByteArray("URL2=a\"b'c");
  // Written bare, "x" would be read as x. The added pair is the one the reader removes, which
  // leaves the value's own quotes.
  QTest::newRow("in double quotes") << QByteArray("\"x\"") << QByteArray("URL2=\"\"x\"\"");
  QTest::newRow("in single quotes") << QByteArray("'x'") << QByteArray("URL2=\"'x'\"");
  QTest::newRow("two quotes") << QByteArray("''") << QByteArray("URL2=\"''\"");
  // One quote, or two that do not match, is not removed by the reader, so nothing needs to be
  // added.
  QTest::newRow("a lone quote") << QByteArray("\"") << QByteArray("URL2=\"");
  QTest::newRow("quotes that do not match") << QByteArray("\"x'") << QByteArray("URL2=\"x'");
  QTest::newRow("blank in front") << QByteArray(" x") << QByteArray("URL2=\" x\"");
  QTest::newRow("tab at the end") << QByteArray("x\t") << QByteArray("URL2=\"x\t\"");
  QTest::newRow("only blanks") << QByteArray("  ") << QByteArray("URL2=\"  \"");
}

void IniFileTest::ValuesTheReaderWouldChangeAreQuoted() {
  QFETCH(QByteArray, value);
  QFETCH(QByteArray, line);
  {
    TIniFile ini(Local(IniPath()));
    ini.WriteString("Channel", "URL2", value.toStdString());
    ini.UpdateFile();
  }
  QCOMPARE(ReadBytes(IniPath()), "[Channel]\n" + line + "\n");
  TIniFile ini(Local(IniPath()));
  // The line on disk is only half of the rule: the reader must also return exactly the value that
  // was written.
  QCOMPARE(QByteArray::fromStdString(ini.ReadString("Channel", "URL2", "(absent)")), value);
}

// A line end inside a section, key or value would split one line into several, and the rest would
// be read as keys or sections of its own. "Channel]\r[Other" would even give two section headers.
void IniFileTest::LineBreaksAreRefused_data() {
  QTest::addColumn<QByteArray>("section");
  QTest::addColumn<QByteArray>("key");
  QTest::addColumn<QByteArray>("value");
  QTest::newRow("LF in a value") << QByteArray("Channel") << QByteArray("URL3")
                                 << QByteArray("http://a/b.jpg\nURL4=http://evil/x.jpg");
  QTest::newRow("CR in a value") << QByteArray("Channel") << QByteArray("URL3")
                                 << QByteArray("http://a/b.jpg\rURL4=http://evil/x.jpg");
  QTest::newRow("a new section in a value")
      << QByteArray("Channel") << QByteArray("URL2")
      << QByteArray("x\r\n[Channel]\r\nURL2=http://evil/x.jpg\r\n");
  QTest::newRow("only a line end")
      << QByteArray("Channel") << QByteArray("URL3") << QByteArray("\n");
  QTest::newRow("LF in a key") << QByteArray("Channel") << QByteArray("URL3\nURL4")
                               << QByteArray("http://a/b.jpg");
  QTest::newRow("CR in a section")
      << QByteArray("Channel]\r[Other") << QByteArray("URL3") << QByteArray("http://a/b.jpg");
}

// WriteString must refuse by throwing an Error with a message, and must do so before it changes
// anything. The same object is then used again, to show that it still works after the refusal.
void IniFileTest::LineBreaksAreRefused() {
  QFETCH(QByteArray, section);
  QFETCH(QByteArray, key);
  QFETCH(QByteArray, value);
  const QByteArray old = "[Channel]\nURL2=http://a/old.jpg\nTime2=60\n";
  WriteBytes(IniPath(), old);
  TIniFile ini(Local(IniPath()));
  try {
    ini.WriteString(section.toStdString(), key.toStdString(), value.toStdString());
    // Reached only when WriteString returns normally; a refusal jumps to the catch block.
    QFAIL("the value was taken");
  } catch (const Error& error) {
    QVERIFY(!QByteArray(error.what()).isEmpty());
  }
  // Nothing of it reached the content: a later save writes only what was taken.
  ini.WriteString("Channel", "Time2", "30");
  ini.UpdateFile();
  QCOMPARE(ReadBytes(IniPath()), QByteArray("[Channel]\nURL2=http://a/old.jpg\nTime2=30\n"));
}

void IniFileTest::FileThatCannotBeReadIsNeverWrittenOver_data() {
  QTest::addColumn<QString>("kind");
  // The rows come from UnreadableFile itself, so a kind added there is tested here without a
  // change to this table.
  for (const QString& kind : UnreadableFile::Kinds()) QTest::newRow(qPrintable(kind)) << kind;
}

// After a failed read the object knows nothing of the file's content. A save would replace the
// whole file with the one key written here, so UpdateFile has to throw instead.
void IniFileTest::FileThatCannotBeReadIsNeverWrittenOver() {
  QFETCH(QString, kind);
  const UnreadableFile unreadable(IniPath(), kind, limits::kSettingsFileBytes);
  // Not every kind can be set up in every environment; a reason given here skips the row and does
  // not fail it.
  if (!unreadable.SkipReason().isEmpty()) QSKIP(qPrintable(unreadable.SkipReason()));

  TIniFile ini(Local(IniPath()));
  QVERIFY(!ini.ReadFailure().empty());
  // A failed read does not throw: it is reported through ReadFailure, and keys give their defaults
  // as if the file were empty.
  QCOMPARE(Read(ini, "Channel", "URL2"), "(absent)");
  ini.WriteString("Channel", "URL2", "http://a/new.jpg");
  try {
    ini.UpdateFile();
    QFAIL("the file was written over");
  } catch (const Error& error) {
    QCOMPARE(QString::fromUtf8(error.what()), IniPath() + " に書き込めません");
  }
  QVERIFY(unreadable.Unchanged());
  // The refused save must not leave a second file next to the old one either.
  QCOMPARE(FolderEntries(), QStringList{"nanomiru.ini"});
}

void IniFileTest::FileAtTheSizeLimitIsRead() {
  // The ";" at the end turns the filler into one long comment, so the file has a size to test but
  // no further keys.
  QByteArray file = "[Channel]\nURL2=http://a/b.jpg\n;";
  // Fills up to exactly the limit: the text above is 31 bytes, the filler is the limit less 32,
  // and the final line end adds the last byte.
  file += QByteArray(limits::kSettingsFileBytes - file.size() - 1, 'x') + "\n";
  QCOMPARE(file.size(), qsizetype(limits::kSettingsFileBytes));
  WriteBytes(IniPath(), file);
  TIniFile ini(Local(IniPath()));
  QVERIFY(ini.ReadFailure().empty());
  QCOMPARE(Read(ini, "Channel", "URL2"), "http://a/b.jpg");
}

void IniFileTest::Cp932FileReadsAsUtf8() {
  const QByteArray url = "http://例え.jp/画像.jpg";
  const QByteArray cp932 = ToCp932("[Channel]\r\nURL2=" + url + "\r\nTime2=30\r\n");
  QVERIFY(!cp932.isEmpty());
  // Makes sure the file really differs from UTF-8 at the URL; otherwise the test would pass
  // without any conversion.
  QVERIFY(!cp932.contains(url));
  WriteBytes(IniPath(), cp932);
  {
    TIniFile ini(Local(IniPath()));
    QCOMPARE(QByteArray::fromStdString(ini.ReadString("Channel", "URL2", "")), url);
    QCOMPARE(Read(ini, "Channel", "Time2"), "30");
    // The new value is plain ASCII, which has the same bytes in both encodings, so the saved file
    // does not mix the two.
    ini.WriteString("Channel", "URL3", "http://a/b.jpg");
    ini.UpdateFile();
  }
  // The line no key changed on keeps its bytes; the file is still read the same.
  QVERIFY(ReadBytes(IniPath()).contains("URL2=" + ToCp932(url) + "\r\n"));
  TIniFile reread(Local(IniPath()));
  QCOMPARE(QByteArray::fromStdString(reread.ReadString("Channel", "URL2", "")), url);
  QCOMPARE(Read(reread, "Channel", "URL3"), "http://a/b.jpg");
}

// Values are cut to 2047 bytes on reading, and never in the middle of a UTF-8 character.
void IniFileTest::LongValueIsCut_data() {
  QTest::addColumn<QByteArray>("value");
  QTest::addColumn<QByteArray>("expected");
  const QByteArray ascii(3000, 'a');
  QByteArray japanese;
  for (int i = 0; i < 1000; ++i) japanese += "あ";  // three bytes each
  QByteArray fitting = "http://a/" + QByteArray(2047 - 9, 'b');
  QTest::newRow("ascii") << ascii << ascii.left(2047);
  // 682 characters of three bytes make 2046. One more would need 2049, so the last free byte stays
  // unused.
  QTest::newRow("whole characters only") << japanese << japanese.left(682 * 3);
  QTest::newRow("exactly the limit") << fitting << fitting;
}

void IniFileTest::LongValueIsCut() {
  QFETCH(QByteArray, value);
  QFETCH(QByteArray, expected);
  // The file is written directly, so it holds the full value and the cut can only come from the
  // reader.
  WriteBytes(IniPath(), "[Channel]\nURL2=" + value + "\n");
  TIniFile ini(Local(IniPath()));
  QCOMPARE(QByteArray::fromStdString(ini.ReadString("Channel", "URL2", "")), expected);
}

void IniFileTest::FailedWriteKeepsOldFile_data() {
  QTest::addColumn<QString>("way");
  QTest::newRow("read-only folder") << "read-only folder";
  QTest::newRow("file size limit") << "file size limit";
  QTest::newRow("parent is a file") << "parent is a file";
}

// Each way makes the save fail at a different point, yet the outcome must be the same: an Error
// naming the path, the old file with its old bytes, and no other file in the folder.
void IniFileTest::FailedWriteKeepsOldFile() {
  QFETCH(QString, way);
  const QByteArray old = "[Channel]\nURL2=http://a/old.jpg\nTime2=60\n";
  QString path = IniPath();
  WriteBytes(path, old);

  // Takes back what the chosen way did to the folder or the process. It starts as a function that
  // does nothing, since the last way has nothing to take back.
  std::function<void()> undo = [] {};
  if (way == "read-only folder") {
    const QByteArray folder = QFile::encodeName(temp_->path());
    QVERIFY(::chmod(folder.constData(), 0500) == 0);
    // The path is captured by value because the local array is gone by the time undo runs.
    undo = [folder] { ::chmod(folder.constData(), 0700); };
    // Some users, such as root, may write despite mode 0500, and then the save would not fail.
    // Creating a file tells whether the mode has any effect here.
    QFile probe(temp_->filePath("probe"));
    if (probe.open(QIODevice::WriteOnly)) {
      probe.remove();
      // Called by hand because the scope guard is only made further down, and QSKIP leaves the
      // function at once.
      undo();
      QSKIP("running with permission to write into read-only folders");
    }
  } else if (way == "file size limit") {
    // std::function needs a callable that can be copied, hence the shared pointer. Once this block
    // ends the copy inside undo is the last owner, so its reset ends the limit.
    auto limit = std::make_shared<FileSizeLimit>(1024);
    undo = [limit]() mutable { limit.reset(); };
  } else {
    // The ini file written above stands where this path needs a folder, so no parent folder can be
    // created.
    path = temp_->filePath("nanomiru.ini/nanomiru.ini");
  }
  // Runs on every way out from here on, including a failed check. The mode must be restored for
  // the temporary folder to be removable, and the limit must not reach later tests.
  const auto restore = qScopeGuard([&] { undo(); });

  TIniFile ini(Local(path));
  // Long enough that the new content exceeds the 1024 given to FileSizeLimit, while the old
  // content stays below it.
  ini.WriteString("Channel", "URL2", std::string(4000, 'n'));
  try {
    ini.UpdateFile();
    QFAIL("the write was reported as done");
  } catch (const Error& error) {
    QCOMPARE(QString::fromUtf8(error.what()), path + " に書き込めません");
  }
  undo();
  // The guard holds undo by reference and calls it once more at the end, so it is replaced with a
  // function that does nothing.
  undo = [] {};
  // Looks at IniPath and not at path, as in the last way path names a file that cannot exist.
  QCOMPARE(ReadBytes(IniPath()), old);
  QCOMPARE(FolderEntries(), QStringList{"nanomiru.ini"});
}

// A new file gets 0600, and a save keeps the mode of an existing file. With ownerOnly the result
// is 0600 whatever the mode was before.
void IniFileTest::FileMode_data() {
  QTest::addColumn<unsigned>("existingMode");  // 0: no file before
  QTest::addColumn<bool>("ownerOnly");
  QTest::addColumn<unsigned>("expectedMode");
  QTest::newRow("new file") << 0u << false << 0600u;
  QTest::newRow("existing 0644") << 0644u << false << 0644u;
  QTest::newRow("existing 0640") << 0640u << false << 0640u;
  QTest::newRow("new file, owner only") << 0u << true << 0600u;
  QTest::newRow("existing 0644, owner only") << 0644u << true << 0600u;
  QTest::newRow("existing 0660, owner only") << 0660u << true << 0600u;
  QTest::newRow("existing 0600, owner only") << 0600u << true << 0600u;
}

void IniFileTest::FileMode() {
  QFETCH(unsigned, existingMode);
  QFETCH(bool, ownerOnly);
  QFETCH(unsigned, expectedMode);
  if (existingMode != 0) {
    WriteBytes(IniPath(), "[Channel]\nURL2=http://a/old.jpg\n");
    // Set explicitly, because the mode a file is created with depends on the umask of the process.
    QVERIFY(::chmod(QFile::encodeName(IniPath()).constData(), existingMode) == 0);
  }
  TIniFile ini(Local(IniPath()));
  ini.WriteString("Channel", "URL2", "http://a/new.jpg");
  ini.UpdateFile(ownerOnly);
  QCOMPARE(ModeOf(IniPath()), expectedMode);
  QCOMPARE(FolderEntries(), QStringList{"nanomiru.ini"});
}

// Neither "config" nor "nanomiru" exists at first, so more than one level has to be created by the
// save.
void IniFileTest::CreatesMissingParentFolders() {
  const QString path = temp_->filePath("config/nanomiru/nanomiru.ini");
  TIniFile ini(Local(path));
  ini.WriteString("Channel", "URL2", "http://a/b.jpg");
  ini.UpdateFile();
  QCOMPARE(ReadBytes(path), QByteArray("[Channel]\nURL2=http://a/b.jpg\n"));
}

// Delete reports whether it removed a file: false before the first save, when a value has not even
// been written, and true once the file is on disk.
void IniFileTest::DeleteRemovesFile() {
  TIniFile ini(Local(IniPath()));
  QVERIFY(!ini.Delete());
  ini.WriteString("Channel", "URL2", "http://a/b.jpg");
  ini.UpdateFile();
  QVERIFY(ini.Exists());
  QVERIFY(ini.Delete());
  QVERIFY(!ini.Exists());
  // Asks the file system directly, so the result does not rest on Exists alone.
  QVERIFY(!QFile::exists(IniPath()));
}

QTEST_GUILESS_MAIN(IniFileTest)
#include "test_inifile.moc"
