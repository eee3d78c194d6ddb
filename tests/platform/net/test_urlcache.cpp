#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/Error.h"
#include "platform/files/AtomicFile.h"
#include "platform/net/UrlCache.h"
#include "tests/support/FileSizeLimit.h"

class UrlCacheTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(cacheHome_.isValid());
    qputenv("XDG_CACHE_HOME", cacheHome_.path().toUtf8());
  }

  void cacheFolderIsUnderTheUsersCache() {
    const QString folder = QString::fromStdString(CacheFolder());
    QCOMPARE(folder, cacheHome_.path() + "/nanomiru");
    QVERIFY(QFileInfo(folder).isDir());
  }

  void cacheFileName_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QString>("expected");  // the name after its "<16 hex>-" tag

    QTest::newRow("plain") << "http://cam.example/live/now.jpg"
                           << "image/jpeg"
                           << "now.jpg";
    QTest::newRow("query and fragment left out") << "http://cam.example/now.jpg?t=1/x.gif#frag"
                                                 << ""
                                                 << "now.jpg";
    QTest::newRow("upper-case extension kept") << "http://h/Now.JPG"
                                               << "image/jpeg"
                                               << "Now.JPG";
    QTest::newRow("script serving a JPEG") << "http://h/cgi-bin/snapshot.cgi"
                                           << "image/jpeg"
                                           << "snapshot.jpg";
    QTest::newRow("script serving a JPEG, type in capitals, parameters")
        << "http://h/image.php?res=hd"
        << "Image/JPEG; charset=binary"
        << "image.jpg";
    QTest::newRow("JPEG named otherwise, other type") << "http://h/snap.gif"
                                                      << "IMAGE/JPEG"
                                                      << "snap.jpg";
    QTest::newRow("own .jpeg kept for a JPEG") << "http://h/now.jpeg"
                                               << "image/jpeg"
                                               << "now.jpeg";
    QTest::newRow("own .JPG kept whatever the type") << "http://h/Now.JPG"
                                                     << "text/html"
                                                     << "Now.JPG";
    QTest::newRow("own extension kept for other types") << "http://h/cam.cgi"
                                                        << "text/html"
                                                        << "cam.cgi";
    QTest::newRow("own extension kept without a type") << "http://h/cam.cgi"
                                                       << ""
                                                       << "cam.cgi";
    QTest::newRow("no extension, jpeg") << "http://h/snapshot"
                                        << "image/jpeg"
                                        << "snapshot.jpg";
    QTest::newRow("no extension, html with charset") << "http://h/page"
                                                     << "text/html; charset=utf-8"
                                                     << "page.htm";
    QTest::newRow("no extension, gif") << "http://h/anim"
                                       << "image/gif"
                                       << "anim.gif";
    QTest::newRow("no extension, png") << "http://h/pic"
                                       << "IMAGE/PNG"
                                       << "pic.png";
    QTest::newRow("no extension, other type") << "http://h/blob"
                                              << "application/octet-stream"
                                              << "blob";
    QTest::newRow("no path") << "http://h"
                             << "text/html"
                             << "index.htm";
    QTest::newRow("folder") << "http://h/dir/"
                            << "image/jpeg"
                            << "index.jpg";
    QTest::newRow("percent-decoded") << "http://h/a%20b.jpg"
                                     << ""
                                     << "a b.jpg";
    QTest::newRow("dot-dot segment") << "http://h/a/.."
                                     << "text/html"
                                     << "index.htm";
    QTest::newRow("encoded slashes") << "http://h/%2F..%2Fetc%2Fpasswd"
                                     << ""
                                     << "_.._etc_passwd";
    QTest::newRow("encoded backslashes") << "http://h/..%5C..%5Cx.jpg"
                                         << ""
                                         << ".._.._x.jpg";
    QTest::newRow("control characters") << "http://h/a%0Ab%01c\t.jpg"
                                        << ""
                                        << "a_b_c_.jpg";
    QTest::newRow("invalid UTF-8") << "http://h/a%FF.jpg"
                                   << ""
                                   << "a_.jpg";
  }

  void cacheFileName() {
    QFETCH(QString, url);
    QFETCH(QString, contentType);
    QFETCH(QString, expected);
    const QString name =
        QString::fromStdString(CacheFileName(url.toStdString(), contentType.toStdString()));
    QVERIFY2(QRegularExpression("^[0-9a-f]{16}-").match(name).hasMatch(), qPrintable(name));
    QCOMPARE(name.mid(17), expected);
    QVERIFY(IsSafeName(name));
  }

  void longNamesAreCutKeepingTheExtension() {
    for (const QString& stem : {QString(300, 'x'), QString(300, QChar(0x3042))}) {
      const std::string url = ("http://h/" + stem + ".jpeg").toUtf8().toStdString();
      const QString name = QString::fromStdString(CacheFileName(url, "image/jpeg"));
      QVERIFY2(name.toUtf8().size() <= 100, qPrintable(name));
      QVERIFY(name.endsWith(stem.left(1) + ".jpeg"));
      QVERIFY(IsSafeName(name));
    }
  }

  void urlsSharingTheirLastSegmentGetDifferentNames() {
    const std::string first = CacheFileName("http://a.example/now.jpg", "image/jpeg");
    const std::string second = CacheFileName("http://b.example/now.jpg", "image/jpeg");
    QVERIFY(first != second);
    QCOMPARE(CacheFileName("http://a.example/now.jpg", "image/jpeg"), first);
  }

  // The names are in plain sight of anyone who may list the folder: no user name or password
  // in them, not even hashed without the folder's secret. URLs that differ only in their user
  // info still get files of their own, so that one channel's removal leaves the other's.
  void namesKeepCredentialsOutAndUrlsApart_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("bare");
    QTest::newRow("user and password") << "http://viewer:s3cret@cam.example:8080/now.jpg"
                                       << "http://cam.example:8080/now.jpg";
    QTest::newRow("user only") << "http://viewer@cam.example/now.jpg"
                               << "http://cam.example/now.jpg";
    QTest::newRow("@ in the password") << "http://viewer:p@ss@cam.example/now.jpg?u=a@b"
                                       << "http://cam.example/now.jpg?u=a@b";
  }

  void namesKeepCredentialsOutAndUrlsApart() {
    QFETCH(QString, url);
    QFETCH(QString, bare);
    const std::string name = CacheFileName(url.toStdString(), "image/jpeg");
    QCOMPARE(CacheFileName(url.toStdString(), "image/jpeg"), name);
    QVERIFY(CacheFileName(bare.toStdString(), "image/jpeg") != name);
    QString otherPassword = url;
    otherPassword.replace("viewer", "other:guess");
    QVERIFY(CacheFileName(otherPassword.toStdString(), "image/jpeg") != name);
    for (const char* secret : {"viewer", "s3cret", "p@ss"}) {
      QVERIFY(!QString::fromStdString(name).contains(secret));
    }
    // The secret is the folder's own: without it, the name cannot be made from a guess.
    const QFileInfo key(QString::fromStdString(CacheFolder()) + "/userinfo.key");
    QCOMPARE(key.size(), 32);
    QCOMPARE(key.permissions() & kAnyone, kOwnerReadWrite);

    StoreCacheEntry(url.toStdString(), "image/jpeg", "with user info");
    StoreCacheEntry(otherPassword.toStdString(), "image/jpeg", "other user info");
    RemoveCacheEntry(otherPassword.toStdString());
    QCOMPARE(ReadAll(QString::fromStdString(LookupCacheFile(url.toStdString()))),
             QByteArray("with user info"));
    RemoveCacheEntry(url.toStdString());
  }

  // A link at the cache folder's name is refused: nothing is stored where it leads, and its
  // permissions are not changed through it.
  void cacheFolderRefusesALink() {
    QTemporaryDir home;
    QTemporaryDir elsewhere;
    QVERIFY(
        QFile::setPermissions(elsewhere.path(), kOwnerAll | QFile::ReadOther | QFile::ExeOther));
    const QFile::Permissions before = QFileInfo(elsewhere.path()).permissions();
    QVERIFY(QFile::link(elsewhere.path(), home.filePath("nanomiru")));
    qputenv("XDG_CACHE_HOME", home.path().toUtf8());

    QVERIFY_THROWS_EXCEPTION(Error, CacheFolder());
    QVERIFY_THROWS_EXCEPTION(Error, StoreCacheEntry("http://cam.example/x.jpg", "image/jpeg", "x"));

    qputenv("XDG_CACHE_HOME", cacheHome_.path().toUtf8());
    QCOMPARE(QFileInfo(elsewhere.path()).permissions(), before);
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
  }

  // A folder planted at an entry's name or its spare's is taken out of the way, not refused on
  // every refresh: removed when empty, moved aside with what it holds otherwise, and that goes
  // at the next pruning.
  void folderAtAnEntryIsReplaced_data() {
    QTest::addColumn<bool>("atSpare");
    QTest::addColumn<bool>("holdsAFile");
    QTest::newRow("empty, at the entry") << false << false;
    QTest::newRow("holding a file, at the entry") << false << true;
    QTest::newRow("empty, at the spare") << true << false;
    QTest::newRow("holding a file, at the spare") << true << true;
  }
  void folderAtAnEntryIsReplaced() {
    QFETCH(bool, atSpare);
    QFETCH(bool, holdsAFile);
    const std::string url = "http://cam.example/planted-folder.jpg";
    const std::string entry = CacheFolder() + "/" + CacheFileName(url, "image/jpeg");
    const QString planted = QString::fromStdString(atSpare ? SpareOf(entry) : entry);
    QVERIFY(QDir().mkpath(planted));
    if (holdsAFile) {
      QFile inside(planted + "/inside");
      QVERIFY(inside.open(QIODevice::WriteOnly));
    }

    for (const QByteArray picture : {"first", "second", "third"}) {
      StoreCacheEntry(url, "image/jpeg", picture);
      QCOMPARE(ReadAll(QString::fromStdString(LookupCacheFile(url))), picture);
    }
    QVERIFY(QFileInfo(QString::fromStdString(entry)).isFile());
    QVERIFY(QFileInfo(QString::fromStdString(SpareOf(entry))).isFile());
    const QStringList folders =
        QDir(QString::fromStdString(CacheFolder())).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(folders.size(), holdsAFile ? 1 : 0);

    PruneCache({url});
    QCOMPARE(
        QDir(QString::fromStdString(CacheFolder())).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
        QStringList());
    QCOMPARE(ReadAll(QString::fromStdString(LookupCacheFile(url))), QByteArray("third"));
    RemoveCacheEntry(url);
  }

  // Folder and files are the user's alone, also where an earlier version made them readable.
  void cacheIsPrivate() {
    const QString folder = cacheHome_.path() + "/nanomiru";
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                              QFile::ReadGroup | QFile::ExeGroup |
                                              QFile::ReadOther | QFile::ExeOther));
    const std::string url = "http://viewer:s3cret@cam.example/private.jpg";
    StoreCacheEntry(url, "image/jpeg", "first");
    StoreCacheEntry(url, "image/jpeg", "second");
    const QString file = QString::fromStdString(LookupCacheFile(url));
    QCOMPARE(QFileInfo(folder).permissions() & kAnyone, kOwnerAll);
    QCOMPARE(QFileInfo(file).permissions() & kAnyone, kOwnerReadWrite);
    QVERIFY(!file.contains("s3cret"));
    RemoveCacheEntry(url);
  }

  // Files left by an earlier run are not in this run's index, yet belong to their URL.
  void removeTakesFilesOfEarlierRuns() {
    const std::string url = "http://viewer:s3cret@cam.example/earlier.jpg";
    const std::string other = "http://cam.example/other.jpg";
    PlantEarlierRunFile(url, "image/jpeg");
    PlantEarlierRunFile(url, "text/html");
    PlantEarlierRunFile(other, "image/jpeg");

    RemoveCacheEntry(url);

    QCOMPARE(CacheFiles(), QStringList{QString::fromStdString(CacheFileName(other, "image/jpeg"))});
    RemoveCacheEntry(other);
    QCOMPARE(CacheFiles(), QStringList());
  }

  // At start-up everything that belongs to no channel goes: a deleted channel's picture, one
  // fetched with credentials the channel no longer carries, strays, folders; channels' pictures
  // and the folder's secret stay.
  void pruneKeepsOnlyTheGivenUrls() {
    const std::string kept = "http://viewer:new-password@cam.example/kept";
    const std::string keptEarlier = "http://cam.example/kept-earlier.cgi";
    const std::string deleted = "http://cam.example/deleted.jpg";
    StoreCacheEntry(kept, "image/jpeg", "kept");
    StoreCacheEntry(deleted, "image/jpeg", "deleted");
    PlantEarlierRunFile("http://viewer:old-password@cam.example/kept", "text/html");
    PlantEarlierRunFile(keptEarlier, "image/jpeg");
    PlantEarlierRunFile(deleted, "text/html");
    const QString folder = QString::fromStdString(CacheFolder());
    for (const QString& stray : QStringList{"0123456789abcdef-old.jpg", "stray.txt", ".hidden"}) {
      QFile file(folder + "/" + stray);
      QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QFile::link(folder + "/stray.txt", folder + "/link.jpg"));
    QVERIFY(QDir().mkpath(folder + "/empty-folder"));
    QVERIFY(QDir().mkpath(folder + "/0123456789abcdef-full/inner"));
    QVERIFY(QFile::link(cacheHome_.path(), folder + "/0123456789abcdef-full/inner/link"));
    const QString keptFile = QString::fromStdString(LookupCacheFile(kept));

    PruneCache({kept, keptEarlier, "http://never.example/x.jpg"});

    QStringList expected = {QFileInfo(keptFile).fileName(),
                            QString::fromStdString(CacheFileName(keptEarlier, "image/jpeg"))};
    expected.sort();
    QCOMPARE(CacheFiles(), expected);
    QCOMPARE(ReadAll(keptFile), QByteArray("kept"));
    QCOMPARE(QString::fromStdString(LookupCacheFile(kept)), keptFile);
    QCOMPARE(LookupCacheFile(deleted), std::string());

    QVERIFY(QFileInfo(cacheHome_.path()).isDir());  // a link inside was removed, not followed
    QVERIFY(QFileInfo::exists(folder + "/userinfo.key"));
    QCOMPARE(CacheFileName(kept, "image/jpeg"), QFileInfo(keptFile).fileName().toStdString());

    PruneCache({});
    QCOMPARE(CacheFiles(), QStringList());
    QCOMPARE(LookupCacheFile(kept), std::string());
  }

  void lookupLocalFiles_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");

    QTest::newRow("file URL") << "file:///home/u/cam.jpg"
                              << "/home/u/cam.jpg";
    QTest::newRow("mixed-case scheme") << "File:///x.jpg?file:/"
                                       << "/x.jpg?file:/";
    QTest::newRow("percent signs taken literally") << "file:///tmp/a%20b.jpg"
                                                   << "/tmp/a%20b.jpg";
    QTest::newRow("no decoding") << "file:///srv/cam/cam%41.jpg"
                                 << "/srv/cam/cam%41.jpg";
    QTest::newRow("capital FILE goes to the cache") << "FILE:///x.jpg"
                                                    << "";
    QTest::newRow("file:/ inside another scheme goes to the cache") << "xfile:/y"
                                                                    << "";
    QTest::newRow("file:/ in a query goes to the cache") << "http://h/x.jpg?src=file:/srv"
                                                         << "";
    QTest::newRow("host form, kept") << "file://host/x.jpg"
                                     << "file://host/x.jpg";
    QTest::newRow("never downloaded") << "http://h/never.jpg"
                                      << "";
  }

  void lookupLocalFiles() {
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(LookupCacheFile(url.toStdString())), expected);
  }

  void storeReplacesAndRemoveForgets() {
    const std::string url = "http://cam.example/latest";
    StoreCacheEntry(url, "image/jpeg", "first");
    const QString jpeg = QString::fromStdString(LookupCacheFile(url));
    QCOMPARE(QFileInfo(jpeg).absolutePath(), QString::fromStdString(CacheFolder()));
    QVERIFY(jpeg.endsWith("-latest.jpg"));
    QCOMPARE(ReadAll(jpeg), QByteArray("first"));

    StoreCacheEntry(url, "image/jpeg", "second");
    QCOMPARE(QString::fromStdString(LookupCacheFile(url)), jpeg);
    QCOMPARE(ReadAll(jpeg), QByteArray("second"));
    const QString jpegSpare = QString::fromStdString(SpareOf(jpeg.toStdString()));
    QCOMPARE(ReadAll(jpegSpare), QByteArray("first"));

    // The server now sends an error page: the picture's files must not linger beside it.
    StoreCacheEntry(url, "text/html", "<html>");
    const QString html = QString::fromStdString(LookupCacheFile(url));
    QVERIFY(html.endsWith("-latest.htm"));
    QVERIFY(!QFile::exists(jpeg));
    QVERIFY(!QFile::exists(jpegSpare));

    RemoveCacheEntry(url);
    QCOMPARE(LookupCacheFile(url), std::string());
    QVERIFY(!QFile::exists(html));
    // Only the removed files are gone; no temporary file is left behind either.
    QCOMPARE(CacheFiles(), QStringList());
  }

  // An http URL that mentions a local file is an ordinary download, found in the cache.
  void urlMentioningAFileIsCached() {
    const std::string url = "http://cam.example/x.jpg?src=file:/srv";
    StoreCacheEntry(url, "image/jpeg", "picture");
    const QString file = QString::fromStdString(LookupCacheFile(url));
    QCOMPARE(QFileInfo(file).absolutePath(), QString::fromStdString(CacheFolder()));
    QCOMPARE(ReadAll(file), QByteArray("picture"));
    RemoveCacheEntry(url);
  }

  // A link planted at an entry's name is replaced, never written through.
  void storeNeverWritesThroughALink_data() {
    QTest::addColumn<bool>("targetExists");
    QTest::newRow("link to a file") << true;
    QTest::newRow("dangling link") << false;
  }
  void storeNeverWritesThroughALink() {
    QFETCH(bool, targetExists);
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath("victim");
    if (targetExists) {
      QFile file(victim);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write("precious");
    }
    const std::string url = "http://cam.example/planted.jpg";
    const QString name =
        QString::fromStdString(CacheFolder() + "/" + CacheFileName(url, "image/jpeg"));
    QVERIFY(QFile::link(victim, name));

    StoreCacheEntry(url, "image/jpeg", "picture");
    QCOMPARE(QString::fromStdString(LookupCacheFile(url)), name);
    QVERIFY(!QFileInfo(name).isSymLink());
    QCOMPARE(ReadAll(name), QByteArray("picture"));
    QCOMPARE(QFile::exists(victim), targetExists);
    if (targetExists) QCOMPARE(ReadAll(victim), QByteArray("precious"));
    RemoveCacheEntry(url);
  }

  // A write that stops halfway (a full disk) is an error, and the URL keeps its whole file.
  void storeCutShortKeepsTheEarlierFile() {
    const std::string url = "http://cam.example/cut.jpg";
    StoreCacheEntry(url, "image/jpeg", "earlier");
    const QString file = QString::fromStdString(LookupCacheFile(url));
    {
      FileSizeLimit limit(1024);
      QVERIFY_THROWS_EXCEPTION(Error, StoreCacheEntry(url, "image/jpeg", QByteArray(4000, 'x')));
    }
    QCOMPARE(QString::fromStdString(LookupCacheFile(url)), file);
    QCOMPARE(ReadAll(file), QByteArray("earlier"));
    QCOMPARE(CacheFiles(), QStringList{QFileInfo(file).fileName()});
    RemoveCacheEntry(url);
  }

 private:
  static constexpr QFile::Permissions kAnyone =
      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
      QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
  static constexpr QFile::Permissions kOwnerAll =
      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
  static constexpr QFile::Permissions kOwnerReadWrite = QFile::ReadOwner | QFile::WriteOwner;

  // Writes a file into the cache folder as an earlier run would have left it for url.
  static void PlantEarlierRunFile(const std::string& url, const std::string& contentType) {
    QFile file(QString::fromStdString(CacheFolder() + "/" + CacheFileName(url, contentType)));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("earlier run");
  }

  // Names in the cache folder, links, folders and hidden files included, sorted; the folder's
  // secret left out.
  static QStringList CacheFiles() {
    QStringList names =
        QDir(QString::fromStdString(CacheFolder()))
            .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                       QDir::Name);
    names.removeAll("userinfo.key");
    return names;
  }

  static bool IsSafeName(const QString& name) {
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/')) return false;
    for (const QChar c : name) {
      if (c.category() == QChar::Other_Control) return false;
    }
    const QString folder = QString::fromStdString(CacheFolder());
    return QFileInfo(folder + "/" + name).absolutePath() == folder;
  }

  static QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QTemporaryDir cacheHome_;
};

QTEST_GUILESS_MAIN(UrlCacheTest)
#include "test_urlcache.moc"
