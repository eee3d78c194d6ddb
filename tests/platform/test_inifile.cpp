/*
 * Checks TIniFile from both sides: raw bytes are put on disk and read through it, or values are
 * set through it and the saved bytes compared. WriteString changes only the object, and UpdateFile
 * brings the change to disk, so tests that save call them in that order. Several then open a
 * second TIniFile, so that the values read come from the file and not from memory. Every test
 * works on the path from IniPath or one below the same temporary folder, which is renewed before
 * each run.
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
#include "platform/IniFile.h"
#include "tests/support/FileSizeLimit.h"

namespace {

// TIniFile takes paths as bytes in the file system's encoding, not as QString.
std::string Local(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed check here leaves only this helper: the test is marked as failed, but its caller runs
// on.
void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(bytes), bytes.size());
}

// A missing file gives 0; no row expects that mode, so it cannot pass unnoticed.
unsigned ModeOf(const QString& path) {
  struct stat info {};
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Gives the text in CP932, or nothing when the converter is missing or a character has no
// equivalent; the caller must check for empty.
QByteArray ToCp932(const QByteArray& utf8) {
  iconv_t converter = iconv_open("CP932", "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return {};
  QByteArray in = utf8;
  // Large enough for any input: a character takes at least one byte in UTF-8 and at most two in
  // CP932.
  QByteArray out(utf8.size() * 2, '\0');
  char* inPtr = in.data();
  char* outPtr = out.data();
  std::size_t inLeft = in.size(), outLeft = out.size();
  // iconv moves the pointers and lowers the counts as it goes, so outLeft ends as the unused part
  // of the buffer, which is cut off below.
  const bool ok = iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1);
  iconv_close(converter);
  if (!ok) return {};
  out.truncate(out.size() - static_cast<int>(outLeft));
  return out;
}

// The default "(absent)" tells a missing key from one that is there with an empty value.
QString Read(const TIniFile& ini, const char* section, const char* key) {
  return QString::fromStdString(ini.ReadString(section, key, "(absent)"));
}

}  // namespace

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
  // Hidden names are listed as well, so a temporary file left by a save would show up even with a
  // leading dot.
  QStringList FolderEntries() const {
    return QDir(temp_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }
  std::unique_ptr<QTemporaryDir> temp_;
};

// Qt Test calls this before each test and each data row. Replacing the pointer deletes the former
// folder with its contents, so no row sees another's files.
void IniFileTest::init() {
  temp_ = std::make_unique<QTemporaryDir>();
  QVERIFY(temp_->isValid());
}

void IniFileTest::MissingFileReadsEmptyAndOpeningCreatesNothing() {
  TIniFile ini(Local(IniPath()));
  QCOMPARE(Read(ini, "Channel", "URL2"), "(absent)");
  // Without UpdateFile the value stays in memory: the file still does not exist and the folder
  // stays empty.
  ini.WriteString("Channel", "URL2", "http://a/b.jpg");
  QVERIFY(!ini.Exists());
  QCOMPARE(FolderEntries(), QStringList());
  QCOMPARE(QString::fromStdString(ini.FileName()), IniPath());
}

void IniFileTest::RoundTrip() {
  {
    TIniFile ini(Local(IniPath()));
    ini.WriteString("Channel", "URL2", "http://例え.jp/画像.jpg");
    ini.WriteString("Channel", "Time2", "60");
    ini.WriteString("Channel", "URL3", "");
    ini.UpdateFile();
    QVERIFY(ini.Exists());
  }
  // The exact bytes matter here: keys in the order they were set, UTF-8 text, LF line ends, no
  // blanks around "=", and an empty value kept as "URL3=".
  QCOMPARE(ReadBytes(IniPath()),
           QByteArray("[Channel]\nURL2=http://例え.jp/画像.jpg\nTime2=60\nURL3=\n"));
  QCOMPARE(FolderEntries(), QStringList{"nanomiru.ini"});

  TIniFile ini(Local(IniPath()));
  QCOMPARE(Read(ini, "Channel", "URL2"), "http://例え.jp/画像.jpg");
  QCOMPARE(Read(ini, "Channel", "Time2"), "60");
  // URL3 was saved empty and reads as empty, while URL4 was never written and gives the default.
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
    // The section and key are given in the row's spelling, yet the saved file must keep the
    // spelling it had.
    ini.WriteString(section.toStdString(), key.toStdString(), "http://a/new.jpg");
    ini.UpdateFile();
  }
  // The key is replaced where it stands, not added a second time.
  QCOMPARE(ReadBytes(IniPath()), QByteArray("[Channel]\nURL2=http://a/new.jpg\n"));
}

void IniFileTest::BlanksAroundNamesAndValuesAreTrimmed() {
  // Spaces and tabs go from both ends of names and values, but the blank inside "b c.jpg" stays.
  // URL3 holds only blanks and must read as present and empty.
  WriteBytes(IniPath(), "[ Channel ]\n  URL2  =  http://a/b c.jpg  \n\tTime2\t=\t60\t\nURL3=   \n");
  TIniFile ini(Local(IniPath()));
  QCOMPARE(Read(ini, "Channel", "URL2"), "http://a/b c.jpg");
  QCOMPARE(Read(ini, "Channel", "Time2"), "60");
  QCOMPARE(Read(ini, "Channel", "URL3"), "");
}

void IniFileTest::CommentsAndOtherSectionsSurviveASave_data() {
  QTest::addColumn<QByteArray>("original");
  QTest::addColumn<QByteArrayList>("keptLines");

  // The file is written anew with LF ends and without blanks around "=", so "b = two words" is
  // expected back as "b=two words". The URL2 line is not among the kept ones because the test
  // changes it.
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
                                                                 "b=two words",
                                                                 "; about the channels",
                                                                 "[Channel]",
                                                                 "; between keys",
                                                                 "Time2=60",
                                                                 "[Last]",
                                                                 "z=9",
                                                                 "; at the very end",
                                                                 "# another end note"};
  // There is no section here, so the save has to add [Channel] and URL2 to a file of comments.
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
  const QByteArrayList savedLines = saved.split('\n');
  for (const QByteArray& line : keptLines) {
    // Exactly one match catches a line that was lost as well as one written twice. A CR left at
    // the end of a line would also make the match fail.
    QVERIFY2(savedLines.count(line) == 1, line + " missing or doubled in:\n" + saved);
  }
  QVERIFY2(savedLines.contains("URL2=http://a/new.jpg"), saved);
  QVERIFY(!saved.contains('\r'));

  // Each comment keeps its place before the entry it was written above.
  const auto before = [&](const char* earlier, const char* later) {
    // One set of checks serves all rows: a pair whose later line is absent passes. A missing
    // earlier line has index -1 and passes too, as with "; first" in the rows that have [Channel]
    // but not that comment. Whether a line is there at all is settled by the loop above.
    return !savedLines.contains(later) || savedLines.indexOf(earlier) < savedLines.indexOf(later);
  };
  QVERIFY2(before("; about a", "a=1"), saved);
  QVERIFY2(before("; about the channels", "[Channel]"), saved);
  QVERIFY2(before("; between keys", "Time2=60"), saved);
  QVERIFY2(before("z=9", "; at the very end"), saved);
  // Comments in a file without sections must stay ahead of the section that the save adds.
  QVERIFY2(before("; first", "[Channel]"), saved);

  TIniFile reread(Local(IniPath()));
  QCOMPARE(Read(reread, "Channel", "URL2"), "http://a/new.jpg");
  // Only the first row has this key; the value's inner blank must survive the save.
  if (savedLines.contains("b=two words")) QCOMPARE(Read(reread, "Other", "b"), "two words");

  // Saving what was saved changes nothing, so blank lines do not pile up over the runs.
  reread.UpdateFile();
  QCOMPARE(ReadBytes(IniPath()), saved);
}

void IniFileTest::Cp932FileReadsAsUtf8() {
  const QByteArray url = "http://例え.jp/画像.jpg";
  const QByteArray cp932 = ToCp932("[Channel]\r\nURL2=" + url + "\r\nTime2=30\r\n");
  QVERIFY(!cp932.isEmpty());
  // Makes sure the input really differs from UTF-8; otherwise the test would pass without any
  // conversion.
  QVERIFY(!cp932.contains(url));
  WriteBytes(IniPath(), cp932);
  {
    TIniFile ini(Local(IniPath()));
    QCOMPARE(QByteArray::fromStdString(ini.ReadString("Channel", "URL2", "")), url);
    QCOMPARE(Read(ini, "Channel", "Time2"), "30");
    ini.WriteString("Channel", "URL3", "http://a/b.jpg");
    ini.UpdateFile();
  }
  // The save turns the old value into UTF-8 as well, although only URL3 was set.
  QVERIFY(ReadBytes(IniPath()).contains("URL2=" + url + "\n"));
}

// Values are cut at 2047 bytes, not characters. Of 3000 letters 2047 remain. At three bytes each,
// 682 whole characters make 2046 bytes, and the 683rd would need two bytes more than the limit, so
// it is dropped rather than split. The last row has 9 + 2038 = 2047 bytes and stays whole.
void IniFileTest::LongValueIsCut_data() {
  QTest::addColumn<QByteArray>("value");
  QTest::addColumn<QByteArray>("expected");
  const QByteArray ascii(3000, 'a');
  QByteArray japanese;
  for (int i = 0; i < 1000; ++i) japanese += "あ";  // three bytes each
  QByteArray fitting = "http://a/" + QByteArray(2047 - 9, 'b');
  QTest::newRow("ascii") << ascii << ascii.left(2047);
  QTest::newRow("whole characters only") << japanese << japanese.left(682 * 3);
  QTest::newRow("exactly the limit") << fitting << fitting;
}

void IniFileTest::LongValueIsCut() {
  QFETCH(QByteArray, value);
  QFETCH(QByteArray, expected);
  // The long value goes to disk directly, so it is the reading that has to cut it.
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

// Makes UpdateFile fail in three ways and expects an Error, the old bytes unchanged and nothing
// else in the folder.
void IniFileTest::FailedWriteKeepsOldFile() {
  QFETCH(QString, way);
  const QByteArray old = "[Channel]\nURL2=http://a/old.jpg\nTime2=60\n";
  QString path = IniPath();
  WriteBytes(path, old);

  // Holds whatever lifts the obstacle again; it starts as a no-op so that it can be called in
  // every case.
  std::function<void()> undo = [] {};
  if (way == "read-only folder") {
    const QByteArray folder = QFile::encodeName(temp_->path());
    QVERIFY(::chmod(folder.constData(), 0500) == 0);
    undo = [folder] { ::chmod(folder.constData(), 0700); };
    QFile probe(temp_->filePath("probe"));
    // A privileged user can write despite mode 0500, so the save would not fail. The skip leaves
    // before the guard below exists, hence the direct undo.
    if (probe.open(QIODevice::WriteOnly)) {
      probe.remove();
      undo();
      QSKIP("running with permission to write into read-only folders");
    }
  } else if (way == "file size limit") {
    // std::function needs a copyable callable, so the limit is shared. Once this block ends, the
    // lambda's copy is the only owner and keeps the limit in force until undo resets it.
    auto limit = std::make_shared<FileSizeLimit>(1024);
    undo = [limit]() mutable { limit.reset(); };
  } else {
    // Uses the existing ini file as if it were a folder, so the parent can be neither opened nor
    // created. IniPath() still names the old file for the checks at the end.
    path = temp_->filePath("nanomiru.ini/nanomiru.ini");
  }
  // Runs undo however the test is left, including a failed check that returns early. It refers to
  // the variable, so it calls whatever undo holds at that time.
  const auto restore = qScopeGuard([&] { undo(); });

  TIniFile ini(Local(path));
  // 4000 bytes are well over the limit of 1024, which makes the size row fail.
  ini.WriteString("Channel", "URL2", std::string(4000, 'n'));
  try {
    ini.UpdateFile();
    QFAIL("the write was reported as done");
  } catch (const Error& error) {
    // The message must name the path that was asked for, which in the last row is not IniPath().
    QCOMPARE(QString::fromUtf8(error.what()), path + " に書き込めません");
  }
  undo();
  // The obstacle is gone already, so the guard is left with nothing to do.
  undo = [] {};
  QCOMPARE(ReadBytes(IniPath()), old);
  QCOMPARE(FolderEntries(), QStringList{"nanomiru.ini"});
}

// A new file is readable by its owner only, while an existing one keeps its mode through the save.
void IniFileTest::FileMode_data() {
  QTest::addColumn<unsigned>("existingMode");  // 0: no file before
  QTest::addColumn<unsigned>("expectedMode");
  QTest::newRow("new file") << 0u << 0600u;
  QTest::newRow("existing 0644") << 0644u << 0644u;
  QTest::newRow("existing 0640") << 0640u << 0640u;
}

void IniFileTest::FileMode() {
  QFETCH(unsigned, existingMode);
  QFETCH(unsigned, expectedMode);
  if (existingMode != 0) {
    WriteBytes(IniPath(), "[Channel]\nURL2=http://a/old.jpg\n");
    // Set after writing, so the umask has no say in the starting mode.
    QVERIFY(::chmod(QFile::encodeName(IniPath()).constData(), existingMode) == 0);
  }
  TIniFile ini(Local(IniPath()));
  ini.WriteString("Channel", "URL2", "http://a/new.jpg");
  ini.UpdateFile();
  QCOMPARE(ModeOf(IniPath()), expectedMode);
  QCOMPARE(FolderEntries(), QStringList{"nanomiru.ini"});
}

// Two levels are missing, config and config/nanomiru; the save must create both before it can
// write.
void IniFileTest::CreatesMissingParentFolders() {
  const QString path = temp_->filePath("config/nanomiru/nanomiru.ini");
  TIniFile ini(Local(path));
  ini.WriteString("Channel", "URL2", "http://a/b.jpg");
  ini.UpdateFile();
  QCOMPARE(ReadBytes(path), QByteArray("[Channel]\nURL2=http://a/b.jpg\n"));
}

void IniFileTest::DeleteRemovesFile() {
  TIniFile ini(Local(IniPath()));
  // With no file to remove, Delete returns false, and the same object can still be written and
  // saved afterwards.
  QVERIFY(!ini.Delete());
  ini.WriteString("Channel", "URL2", "http://a/b.jpg");
  ini.UpdateFile();
  QVERIFY(ini.Exists());
  QVERIFY(ini.Delete());
  QVERIFY(!ini.Exists());
  // Asks the disk directly, so the result does not rest on Exists alone.
  QVERIFY(!QFile::exists(IniPath()));
}

QTEST_GUILESS_MAIN(IniFileTest)
#include "test_inifile.moc"
