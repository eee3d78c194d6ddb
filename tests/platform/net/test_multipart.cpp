#include <QTest>

#include "platform/Error.h"
#include "platform/net/MultipartStream.h"

namespace {

constexpr qint64 kLimit = 1000;

// One part as a camera sends it: delimiter line, headers, blank line, content.
QByteArray Part(const QByteArray& delimiter, const QByteArray& content, bool withLength,
                const QByteArray& extraHeaders = {}) {
  QByteArray part = delimiter + "\r\nContent-Type: image/jpeg\r\n" + extraHeaders;
  if (withLength) part += "Content-Length: " + QByteArray::number(content.size()) + "\r\n";
  return part + "\r\n" + content + "\r\n";
}

// Feeds bytes in pieces of chunk bytes. Returns the newest part after each piece that completed
// any (what a reader looking after each arrival gets), and counts every part completed.
QList<QByteArray> FeedInPieces(MultipartStream& stream, const QByteArray& bytes, int chunk,
                               int* completed = nullptr) {
  QList<QByteArray> seen;
  for (qsizetype at = 0; at < bytes.size(); at += chunk) {
    const int parts = stream.Feed(bytes.mid(at, chunk));
    if (completed) *completed += parts;
    if (parts > 0) seen << stream.LatestPart();
  }
  return seen;
}

}  // namespace

class MultipartTest : public QObject {
  Q_OBJECT

 private slots:
  void boundaryOfContentType_data() {
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("boundary");
    QTest::newRow("plain") << QByteArray("multipart/x-mixed-replace;boundary=frame")
                           << QByteArray("frame");
    QTest::newRow("spaces and case")
        << QByteArray("Multipart/X-Mixed-Replace ; Boundary = frame") << QByteArray("frame");
    QTest::newRow("quoted") << QByteArray("multipart/x-mixed-replace; boundary=\"my frame\"")
                            << QByteArray("my frame");
    QTest::newRow("leading dashes")
        << QByteArray("multipart/x-mixed-replace; boundary=--myboundary")
        << QByteArray("myboundary");
    QTest::newRow("other parameters first")
        << QByteArray("multipart/x-mixed-replace; charset=x; boundary=b1") << QByteArray("b1");
    QTest::newRow("a picture") << QByteArray("image/jpeg") << QByteArray();
    QTest::newRow("other multipart")
        << QByteArray("multipart/form-data; boundary=x") << QByteArray();
    QTest::newRow("no boundary") << QByteArray("multipart/x-mixed-replace") << QByteArray();
  }
  void boundaryOfContentType() {
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, boundary);
    QCOMPARE(MultipartStream::BoundaryOf(contentType), boundary);
  }

  // A body known for a stream by its first lines alone, as some cameras send it typed as an
  // octet stream; a picture, a page or a start not yet whole is none.
  void boundaryOfBody_data() {
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QByteArray>("boundary");
    QTest::newRow("delimiter and headers")
        << QByteArray("--ffmpeg\r\nContent-type: image/jpeg\r\nContent-length: 5\r\n\r\n\xFF")
        << QByteArray("ffmpeg");
    QTest::newRow("bare line ends")
        << QByteArray("--frame\nContent-Type: image/jpeg\n\n") << QByteArray("frame");
    QTest::newRow("headers not yet ended")
        << QByteArray("--frame\r\nContent-Type: image/jpeg\r\n") << QByteArray();
    QTest::newRow("no headers") << QByteArray("--frame\r\n\r\n\xFF\xD8") << QByteArray();
    QTest::newRow("not a header") << QByteArray("--frame\r\nhello world\r\n\r\n") << QByteArray();
    QTest::newRow("a picture") << QByteArray("\xFF\xD8\xFF\xE0") << QByteArray();
    QTest::newRow("a page") << QByteArray("<html>--x\r\nA: b\r\n\r\n") << QByteArray();
  }
  void boundaryOfBody() {
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, boundary);
    QCOMPARE(MultipartStream::BoundaryOfBody(start), boundary);
  }

  // Whatever way a camera frames its parts, and however the bytes are cut on the way, each
  // part's content arrives whole and in order.
  void splitsParts_data() {
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("chunk");

    const QByteArray a = "\xFF\xD8 first \r\n--not quite\r\n \xFF\xD9";
    const QByteArray b = QByteArray(300, 'b');
    const QByteArray c = "\xFF\xD8 third \xFF\xD9";
    const QByteArray type = "multipart/x-mixed-replace; boundary=frame";
    for (int chunk : {1, 7, 4096}) {
      const QByteArray n = " in pieces of " + QByteArray::number(chunk);
      QTest::newRow("with lengths" + n)
          << type << Part("--frame", a, true) + Part("--frame", b, true) + Part("--frame", c, true)
          << chunk;
      QTest::newRow("without lengths" + n)
          << type
          << Part("--frame", a, false) + Part("--frame", b, false) + Part("--frame", c, false) +
                 "--frame\r\n"
          << chunk;
      QTest::newRow("extra headers and garbage between" + n)
          << type
          << "preamble\r\n" + Part("--frame", a, true, "X-Timestamp: 1\r\nX-Frame: 7\r\n") +
                 "junk junk\r\n" + Part("--frame", b, true) + "\r\n\r\n" +
                 Part("--frame", c, true, "Content-Disposition: inline\r\n")
          << chunk;
      QTest::newRow("boundary named with its dashes" + n)
          << QByteArray("multipart/x-mixed-replace; boundary=--frame")
          << Part("--frame", a, true) + Part("--frame", b, true) + Part("--frame", c, true)
          << chunk;
      QTest::newRow("dashes on both sides" + n)
          << QByteArray("multipart/x-mixed-replace; boundary=--frame")
          << Part("----frame", a, true) + Part("----frame", b, true) + Part("----frame", c, true)
          << chunk;
    }
  }
  void splitsParts() {
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(int, chunk);
    MultipartStream stream(MultipartStream::BoundaryOf(contentType), kLimit);
    const QList<QByteArray> expected = {"\xFF\xD8 first \r\n--not quite\r\n \xFF\xD9",
                                        QByteArray(300, 'b'), "\xFF\xD8 third \xFF\xD9"};
    int completed = 0;

    const QList<QByteArray> seen = FeedInPieces(stream, body, chunk, &completed);

    QCOMPARE(completed, 3);
    // Small pieces show every part; one large piece only the newest.
    QCOMPARE(seen, chunk < 100 ? expected : QList<QByteArray>{expected.back()});
  }

  // Parts that arrive together leave only the newest: nothing queues up behind a slow reader.
  void keepsOnlyTheNewestPart() {
    MultipartStream stream("frame", kLimit);
    QCOMPARE(stream.Feed(Part("--frame", "one", true) + Part("--frame", "two", true) +
                         Part("--frame", "three", true)),
             3);
    QCOMPARE(stream.LatestPart(), QByteArray("three"));
  }

  void endsAtTheClosingBoundary() {
    MultipartStream stream("frame", kLimit);
    stream.Feed(Part("--frame", "one", false) + "--frame--\r\n" + Part("--frame", "late", true));
    QVERIFY(stream.Ended());
    QCOMPARE(stream.LatestPart(), QByteArray("one"));
  }

  // A part beyond the limit is refused, whether it says its length or not.
  void refusesAPartOverTheLimit_data() {
    QTest::addColumn<bool>("withLength");
    QTest::newRow("announced") << true;
    QTest::newRow("growing") << false;
  }
  void refusesAPartOverTheLimit() {
    QFETCH(bool, withLength);
    MultipartStream stream("frame", kLimit);
    stream.Feed(Part("--frame", "fine", true));
    const QByteArray big = Part("--frame", QByteArray(kLimit + 1, 'x'), withLength);
    QVERIFY_THROWS_EXCEPTION(Error, FeedInPieces(stream, big, 100));
    QCOMPARE(stream.LatestPart(), QByteArray("fine"));
  }

  // RFC 2046 allows 70 characters; a camera naming a longer boundary is refused with the reason.
  void refusesABoundaryOverSeventyCharacters_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("refused");
    QTest::newRow("70") << 70 << false;
    QTest::newRow("71") << 71 << true;
    QTest::newRow("60,000") << 60'000 << true;
  }
  void refusesABoundaryOverSeventyCharacters() {
    QFETCH(int, length);
    QFETCH(bool, refused);
    const QByteArray boundary(length, 'b');
    const QByteArray body = "garbage" + Part("--" + boundary, "one", false) +
                            Part("--" + boundary, "two", true) + "--" + boundary + "--\r\n";
    try {
      MultipartStream stream(boundary, kLimit);
      QVERIFY(!refused);
      int completed = 0;
      FeedInPieces(stream, body, 1, &completed);
      QCOMPARE(completed, 2);
      QCOMPARE(stream.LatestPart(), QByteArray("two"));
      QVERIFY(stream.Ended());
    } catch (const Error& error) {
      QVERIFY2(refused, error.what());
      QVERIFY(QByteArray(error.what()).contains("70"));
    }
  }

  // A delimiter is found wherever the pieces cut it, also where the bytes before it could
  // almost have started one.
  void findsDelimitersAcrossEveryCut_data() {
    QTest::addColumn<QByteArray>("boundary");
    QTest::addColumn<QByteArray>("near");  // bytes that come close to a delimiter
    QTest::addColumn<int>("chunk");
    const QByteArray letters = "ab" + QByteArray(8, 'a') + "b";
    const QByteArray nearLetters = "--" + QByteArray(9, 'a') + "--ab" + QByteArray(7, 'a');
    // The longest boundary there may be, made of what the delimiter starts with.
    const QByteArray dashes = QByteArray(69, '-') + "x";
    const QByteArray nearDashes = QByteArray(80, '-') + "y" + QByteArray(69, '-') + "-x";
    for (int chunk : {1, 2, 3, 5, 11, 12, 13, 64}) {
      QTest::newRow(qPrintable(QString("letters in pieces of %1").arg(chunk)))
          << letters << nearLetters << chunk;
      QTest::newRow(qPrintable(QString("dashes in pieces of %1").arg(chunk)))
          << dashes << nearDashes << chunk;
    }
  }
  void findsDelimitersAcrossEveryCut() {
    QFETCH(QByteArray, boundary);
    QFETCH(QByteArray, near);
    QFETCH(int, chunk);
    MultipartStream stream(boundary, kLimit);
    const QByteArray body = near + Part("--" + boundary, near + "one", false) + near +
                            Part("--" + boundary, "two " + near, false) + "--" + boundary + "\r\n";
    int completed = 0;
    const QList<QByteArray> seen = FeedInPieces(stream, body, chunk, &completed);
    QCOMPARE(completed, 2);
    QCOMPARE(stream.LatestPart(), "two " + near);
  }

  // Garbage without any boundary is dropped as it comes, so it cannot fill memory either.
  void garbageDoesNotBuildUp() {
    MultipartStream stream("frame", kLimit);
    for (int i = 0; i < 1000; ++i) QCOMPARE(stream.Feed(QByteArray(kLimit, 'g')), 0);
    QCOMPARE(stream.Feed(Part("--frame", "after", true)), 1);
    QCOMPARE(stream.LatestPart(), QByteArray("after"));
  }
};

QTEST_APPLESS_MAIN(MultipartTest)
#include "test_multipart.moc"
