#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <optional>

#include "platform/video/VideoStream.h"
#include "tests/support/DeadResolver.h"
#include "tests/support/Patience.h"
#include "tools/loopback/TestRtspServer.h"

namespace {

using Reply = TestRtspServer::Reply;
using Request = TestRtspServer::Request;
using Then = TestRtspServer::Then;

const QByteArray kUser = "cam";
const QByteArray kPassword = "p@ss/w:rd";
const QString kUserInfo = "cam:" + QUrl::toPercentEncoding(kPassword);
const QByteArray kBasic = "Basic " + (kUser + ":" + kPassword).toBase64();
// The redirects a chain may have, as for every download.
constexpr int kMaxRedirects = 10;

Reply Status(int status, TestRtspServer::Headers headers = {}) {
  Reply reply;
  reply.status = status;
  reply.headers = std::move(headers);
  return reply;
}

Reply Moved(const QString& location) {
  return Status(302, {{"Location", location.toUtf8()}});
}

Reply AskForBasic() {
  return Status(401, {{"WWW-Authenticate", "Basic realm=\"camera\""}});
}

// Whether the password went to the server in any form a client could send it.
bool PasswordArrived(const TestRtspServer& server) {
  const QByteArray& bytes = server.Bytes();
  return bytes.contains(kPassword) || bytes.contains((kUser + ":" + kPassword).toBase64()) ||
         bytes.contains(QUrl::toPercentEncoding(kPassword));
}

// Bits of an H.264 parameter set, Exp-Golomb codes and all.
class BitWriter {
 public:
  void U(int bits, unsigned value) {
    for (int i = bits - 1; i >= 0; --i) bits_.push_back((value >> i) & 1);
  }
  void Ue(unsigned value) {
    const unsigned coded = value + 1;
    int length = 0;
    while ((coded >> length) > 1) ++length;
    U(length, 0);
    U(length + 1, coded);
  }
  QByteArray Rbsp() {
    bits_.push_back(1);
    while (bits_.size() % 8) bits_.push_back(0);
    QByteArray bytes;
    for (size_t i = 0; i < bits_.size(); i += 8) {
      unsigned byte = 0;
      for (int j = 0; j < 8; ++j) byte = byte << 1 | bits_[i + j];
      // Emulation prevention: no 00 00 0x (x <= 3) in a NAL unit.
      if (bytes.size() >= 2 && bytes.endsWith(QByteArray(2, '\0')) && byte <= 3) bytes += '\3';
      bytes += char(byte);
    }
    return bytes;
  }

 private:
  std::vector<int> bits_;
};

// A baseline sequence parameter set (NAL unit with header) for a picture of width × height
// keeping references frames.
QByteArray SequenceParameterSet(int width, int height, int references) {
  BitWriter bits;
  bits.U(8, 66);
  bits.U(8, 0);
  bits.U(8, 52);
  bits.Ue(0);
  bits.Ue(0);
  bits.Ue(2);
  bits.Ue(references);
  bits.U(1, 0);
  bits.Ue(width / 16 - 1);
  bits.Ue(height / 16 - 1);
  bits.U(1, 1);
  bits.U(1, 1);
  bits.U(1, 0);
  bits.U(1, 0);
  return "\x67" + bits.Rbsp();
}

QByteArray RtpPacket(const QByteArray& payload, bool marker, quint16 sequence) {
  QByteArray header(12, '\0');
  header[0] = char(0x80);
  header[1] = char((marker ? 0x80 : 0) | 96);
  header[2] = char(sequence >> 8);
  header[3] = char(sequence);
  header[8] = 0x12;
  return header + payload;
}

QByteArray H264Description(const QByteArray& parameterSets = {}) {
  QByteArray sdp =
      "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=cam\r\nt=0 0\r\na=control:*\r\n"
      "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n";
  if (!parameterSets.isEmpty())
    sdp += "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=" + parameterSets + "\r\n";
  return sdp;
}

// A stream being watched, remembering why it failed.
struct Watch {
  Watch() {
    QObject::connect(&stream, &TVideoStream::Failed, [this](const QString& why) { reason = why; });
  }
  bool WaitForFailure(int ms = 15'000) {
    return QTest::qWaitFor([&] { return !reason.isEmpty(); }, PatienceMs(ms));
  }
  TVideoStream stream;
  QString reason;
};

}  // namespace

// Hostile RTSP servers on loopback: what the camera's URL holds never goes elsewhere, every
// reply is bounded, redirects keep the policy of every download, the decoder's memory is
// judged before it is taken, and quitting never waits on the network.
class RtspHostileTest : public QObject {
  Q_OBJECT

 private slots:
  // The password goes to the URL's own host and port only, whether the redirect comes before
  // any challenge or after the first camera negotiated Basic.
  void redirectsNeverCarryThePasswordElsewhere_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("otherPort");
    QTest::addColumn<bool>("afterBasic");
    QTest::addColumn<bool>("arrives");
    QTest::newRow("another host, at OPTIONS") << "localhost" << false << false << false;
    QTest::newRow("another host, after Basic") << "localhost" << false << true << false;
    QTest::newRow("another port, at OPTIONS") << "127.0.0.1" << true << false << false;
    QTest::newRow("another host and port, after Basic") << "localhost" << true << true << false;
    QTest::newRow("its own host and port") << "127.0.0.1" << false << true << true;
  }
  void redirectsNeverCarryThePasswordElsewhere() {
    QFETCH(QString, host);
    QFETCH(bool, otherPort);
    QFETCH(bool, afterBasic);
    QFETCH(bool, arrives);
    // The place moved to asks for the password, and has nothing once it has it.
    const auto moved = [](const Request& request) {
      return request.Header("Authorization").isEmpty() ? AskForBasic() : Status(404);
    };
    TestRtspServer there(moved);
    std::optional<QString> location;
    TestRtspServer camera([&](const Request& request) {
      if (request.uri.endsWith("/moved")) return moved(request);
      if (afterBasic && request.Header("Authorization") != kBasic) return AskForBasic();
      if (request.method == (afterBasic ? "DESCRIBE" : "OPTIONS")) return Moved(*location);
      return Status(200);
    });
    // Another name for the same server is another host all the same.
    const TestRtspServer& target = otherPort ? there : camera;
    location = target.Url("/moved", {}, host);

    Watch watch;
    watch.stream.Open(camera.Url("/live", kUserInfo).toStdString());
    QVERIFY(watch.WaitForFailure());
    QVERIFY2(watch.reason.contains(arrives ? "404" : "認証"), qPrintable(watch.reason));
    QVERIFY(!watch.reason.contains(kPassword));
    bool asked = false;
    bool sent = false;
    for (const Request& request : target.Received()) {
      if (!request.uri.endsWith("/moved")) continue;
      asked = true;
      sent = sent || !request.Header("Authorization").isEmpty();
    }
    QVERIFY(asked);
    QCOMPARE(sent, arrives);
    if (otherPort) QVERIFY(!PasswordArrived(there));
  }

  // A redirect to another scheme, to itself or round in a loop ends with "!" at once, after
  // a bounded number of connections.
  void badRedirectsEndWithAReason_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("connections");
    QTest::newRow("to rtsps://") << "rtsps"
                                 << "安全でない" << 1;
    QTest::newRow("to http://") << "http"
                                << "安全でない" << 1;
    QTest::newRow("to itself") << "itself"
                               << "循環" << 1;
    QTest::newRow("in a loop of two") << "loop"
                                      << "循環" << 2;
    QTest::newRow("on and on") << "onward"
                               << "多すぎ" << kMaxRedirects + 1;
  }
  void badRedirectsEndWithAReason() {
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QFETCH(int, connections);
    TestRtspServer tls([](const Request&) { return Status(200); });
    std::optional<QString> own;
    int hops = 0;
    TestRtspServer camera([&](const Request& request) {
      if (kind == "rtsps") return Moved(tls.Url("/live").replace("rtsp://", "rtsps://"));
      if (kind == "http") return Moved(tls.Url("/live").replace("rtsp://", "http://"));
      if (kind == "itself") return Moved(*own);
      if (kind == "loop")
        return Moved(request.uri.endsWith("/a") ? *own + "/b" : QString("/live/a"));
      return Moved("/live/" + QString::number(++hops));
    });
    own = camera.Url("/live");
    Watch watch;
    watch.stream.Open((*own + (kind == "loop" ? "/a" : "")).toStdString());
    QVERIFY(watch.WaitForFailure());
    QVERIFY2(watch.reason.contains(reason), qPrintable(watch.reason));
    QCOMPARE(camera.Connections() + tls.Connections(), connections);
    QCOMPARE(tls.Connections(), 0);
  }

  // Every reply is bounded before anything is taken for it.
  void unboundedRepliesEndWithAReason_data() {
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("then");
    QTest::addColumn<QByteArray>("contentLength");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a description claiming 2 GB, fed fast")
        << QByteArray("DESCRIBE") << int(Then::kFlood) << QByteArray("2000000000") << "大きすぎ";
    QTest::newRow("a length beyond any number")
        << QByteArray("DESCRIBE") << int(Then::kFlood) << QByteArray("99999999999999999999999")
        << "大きすぎ";
    QTest::newRow("endless header lines") << QByteArray("DESCRIBE") << int(Then::kEndlessHeaders)
                                          << QByteArray() << "ヘッダーが多すぎ";
    QTest::newRow("a line that never ends, after a whole reply")
        << QByteArray("OPTIONS") << int(Then::kFlood) << QByteArray("0") << "長すぎ";
    QTest::newRow("a reply that never ends")
        << QByteArray("DESCRIBE") << int(Then::kTrickle) << QByteArray() << "時間切れ";
  }
  void unboundedRepliesEndWithAReason() {
    QFETCH(QByteArray, method);
    QFETCH(int, then);
    QFETCH(QByteArray, contentLength);
    QFETCH(QString, reason);
    TestRtspServer camera([&](const Request& request) {
      Reply reply = Status(200);
      if (request.method != method) return reply;
      reply.then = Then(then);
      reply.contentLength = contentLength;
      reply.headers = {{"Content-Type", "application/sdp"}};
      return reply;
    });
    Watch watch;
    watch.stream.Open(camera.Url("/live").toStdString());
    QVERIFY(watch.WaitForFailure());
    QVERIFY2(watch.reason.contains(reason), qPrintable(watch.reason));
    QCOMPARE(camera.Connections(), 1);
  }

  // A stream whose declared references would take more memory than its pictures are worth
  // is refused before the decoder takes it, whether the description or the stream declares it.
  void oversizedDecoderMemoryIsRefused_data() {
    QTest::addColumn<bool>("inDescription");
    QTest::newRow("declared in the description") << true;
    QTest::newRow("declared in the stream") << false;
  }
  void oversizedDecoderMemoryIsRefused() {
    QFETCH(bool, inDescription);
    const QByteArray sps = SequenceParameterSet(4096, 4096, 16);
    const QByteArray slice = QByteArray("\x65\x88\x84\x00\x33\xff", 6);
    QList<QByteArray> packets;
    if (!inDescription) packets << RtpPacket(sps, false, 1);
    packets << RtpPacket(slice, true, 2);
    TestRtspServer camera(TestRtspServer::Camera(
        H264Description(inDescription ? sps.toBase64() : QByteArray()), packets));
    Watch watch;
    watch.stream.Open(camera.Url("/live").toStdString());
    QVERIFY(watch.WaitForFailure());
    QVERIFY2(watch.reason.contains("MiB"), qPrintable(watch.reason));
  }

  // A playing session is kept alive within the timeout the camera gives, by GET_PARAMETER where
  // the camera offers it and by OPTIONS where it does not.
  void sessionsAreKeptAlive_data() {
    QTest::addColumn<QByteArray>("offered");
    QTest::addColumn<QByteArray>("keepAlive");
    QTest::newRow("GET_PARAMETER offered") << QByteArray(
                                                  "OPTIONS, DESCRIBE, SETUP, PLAY, "
                                                  "GET_PARAMETER, TEARDOWN")
                                           << QByteArray("GET_PARAMETER");
    QTest::newRow("only OPTIONS") << QByteArray("OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN")
                                  << QByteArray("OPTIONS");
  }
  void sessionsAreKeptAlive() {
    QFETCH(QByteArray, offered);
    QFETCH(QByteArray, keepAlive);
    const auto play = TestRtspServer::Camera(H264Description());
    TestRtspServer camera([&](const Request& request) {
      Reply reply = play(request);
      for (auto& [name, value] : reply.headers) {
        if (name == "Public") value = offered;
        if (request.method == "SETUP" && name == "Session") value = "1234;timeout=2";
      }
      return reply;
    });
    Watch watch;
    watch.stream.Open(camera.Url("/live").toStdString());
    const auto kept = [&] {
      const QList<Request>& received = camera.Received();
      const qsizetype play = std::find_if(received.begin(), received.end(),
                                          [](const Request& r) { return r.method == "PLAY"; }) -
                             received.begin();
      for (qsizetype i = play + 1; i < received.size(); ++i)
        if (received[i].method == keepAlive && received[i].Header("Session") == "1234") return true;
      return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(kept(), PatienceMs(10'000));
    QVERIFY2(watch.reason.isEmpty(), qPrintable(watch.reason));
  }

  // Ending a stream (as quitting does) never waits on the network, whatever it is doing.
  void endingNeverWaitsOnTheNetwork_data() {
    QTest::addColumn<QString>("stage");
    QTest::newRow("a name lookup that never answers") << "lookup";
    QTest::newRow("a camera that never answers") << "silent";
    QTest::newRow("a TEARDOWN nobody answers") << "teardown";
  }
  void endingNeverWaitsOnTheNetwork() {
    QFETCH(QString, stage);
    const auto play = TestRtspServer::Camera(H264Description());
    TestRtspServer camera([&](const Request& request) {
      if (stage == "silent" || request.method == "TEARDOWN") {
        Reply reply;
        reply.then = Then::kSilence;
        return reply;
      }
      return play(request);
    });
    const int lookups = DeadLookupsBegun();
    auto watch = std::make_unique<Watch>();
    if (stage == "lookup") {
      watch->stream.Open("rtsp://" + DeadHostName() + "/live");
      QTRY_VERIFY_WITH_TIMEOUT(DeadLookupsBegun() > lookups, PatienceMs(10'000));
    } else {
      watch->stream.Open(camera.Url("/live").toStdString());
      const QByteArray last = stage == "silent" ? "OPTIONS" : "PLAY";
      QTRY_VERIFY_WITH_TIMEOUT(
          !camera.Received().isEmpty() && camera.Received().last().method == last,
          PatienceMs(10'000));
    }
    QElapsedTimer ending;
    ending.start();
    watch.reset();
    // Quitting ends the process within a second.
    QVERIFY2(ending.elapsed() < PatienceMs(1000), qPrintable(QString::number(ending.elapsed())));
    if (stage == "teardown") {
      QTRY_VERIFY_WITH_TIMEOUT(camera.Received().last().method == "TEARDOWN", PatienceMs(5000));
    }
  }
};

QTEST_MAIN(RtspHostileTest)
#include "test_rtsp_hostile.moc"
