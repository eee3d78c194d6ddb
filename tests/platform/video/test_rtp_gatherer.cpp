#include <QTest>
#include <vector>

#include "platform/Error.h"
#include "platform/picture/JpegImage.h"
#include "platform/video/RtpGatherer.h"
#include "tests/support/JpegMaker.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Packets = QList<QByteArray>;

Bytes ToBytes(const QByteArray& bytes) {
  return Bytes(bytes.begin(), bytes.end());
}

QByteArray Rtp(const QByteArray& payload, bool marker, quint16 sequence, quint32 timestamp) {
  QByteArray header(12, '\0');
  header[0] = char(0x80);
  header[1] = char((marker ? 0x80 : 0) | 96);
  header[2] = char(sequence >> 8);
  header[3] = char(sequence);
  for (int i = 0; i < 4; ++i) header[4 + i] = char(timestamp >> (24 - 8 * i));
  return header + payload;
}

QByteArray Size16(qsizetype size) {
  return QByteArray(1, char(size >> 8)) + QByteArray(1, char(size));
}

// Gathers payloads sent as one picture's packets (stamped 3000, sequence from 1, the marker on
// the last), followed by the next picture's first packet.
std::vector<AccessUnit> Gather(VideoCodec codec, const Packets& payloads,
                               const QList<int>& lost = {}, std::size_t limit = 1024 * 1024) {
  RtpGatherer gatherer(codec, 96, limit);
  std::vector<AccessUnit> pictures;
  for (qsizetype i = 0; i < payloads.size(); ++i) {
    if (lost.contains(int(i))) continue;
    const QByteArray packet = Rtp(payloads[i], i == payloads.size() - 1, quint16(i + 1), 3000);
    gatherer.Take(reinterpret_cast<const std::uint8_t*>(packet.constData()),
                  std::size_t(packet.size()), pictures);
  }
  return pictures;
}

const QByteArray kStart("\0\0\0\1", 4);
// NAL units of an H.264 picture: parameter sets and a slice, by their header bytes.
const QByteArray kSps = QByteArray("\x67\x42\x00\x1e\xab\xcd", 6);
const QByteArray kPps = QByteArray("\x68\xce\x3c\x80", 4);
const QByteArray kSlice = QByteArray("\x65\x88\x84") + QByteArray(3000, '\x5a');
// And of an H.265 one.
const QByteArray kVps265 = QByteArray("\x40\x01\x0c\x01\xff", 5);
const QByteArray kSlice265 = QByteArray("\x26\x01\xaf") + QByteArray(2500, '\x3c');

// unit cut into FU-A (H.264) or FU (H.265) fragments of at most size payload bytes.
Packets Fragments(const QByteArray& unit, int size, bool hevc) {
  const int header = hevc ? 2 : 1;
  const QByteArray body = unit.mid(header);
  Packets packets;
  for (qsizetype at = 0; at < body.size(); at += size) {
    quint8 fu = hevc ? quint8((unit[0] >> 1) & 0x3f) : quint8(unit[0] & 0x1f);
    if (at == 0) fu |= 0x80;
    if (at + size >= body.size()) fu |= 0x40;
    const QByteArray indicator =
        hevc ? QByteArray(1, char((unit[0] & 0x81) | 49 << 1)) + unit.mid(1, 1)
             : QByteArray(1, char((unit[0] & 0xe0) | 28));
    packets << indicator + QByteArray(1, char(fu)) + body.mid(at, size);
  }
  return packets;
}

}  // namespace

// RTP packets of each kind the cameras use, gathered into the pictures that were sent.
class RtpGathererTest : public QObject {
  Q_OBJECT

 private slots:
  void picturesAreTheUnitsSent_data() {
    QTest::addColumn<int>("codec");
    QTest::addColumn<Packets>("payloads");
    QTest::addColumn<QByteArray>("picture");
    const QByteArray h264 = kStart + kSps + kStart + kPps + kStart + kSlice;
    QTest::newRow("H.264 single units")
        << int(VideoCodec::kH264) << Packets{kSps, kPps, kSlice} << h264;
    QTest::newRow("H.264 STAP-A and FU-A")
        << int(VideoCodec::kH264)
        << (Packets{"\x18" + Size16(kSps.size()) + kSps + Size16(kPps.size()) + kPps} +
            Fragments(kSlice, 1000, false))
        << h264;
    const QByteArray h265 = kStart + kVps265 + kStart + kSlice265;
    QTest::newRow("H.265 single units")
        << int(VideoCodec::kH265) << Packets{kVps265, kSlice265} << h265;
    QTest::newRow("H.265 aggregation and fragmentation units")
        << int(VideoCodec::kH265)
        << (Packets{QByteArray("\x60\x01", 2) + Size16(kVps265.size()) + kVps265} +
            Fragments(kSlice265, 700, true))
        << h265;
  }
  void picturesAreTheUnitsSent() {
    QFETCH(int, codec);
    QFETCH(Packets, payloads);
    QFETCH(QByteArray, picture);
    const std::vector<AccessUnit> pictures = Gather(VideoCodec(codec), payloads);
    QCOMPARE(pictures.size(), std::size_t(1));
    QCOMPARE(pictures[0].bytes, ToBytes(picture));
    QCOMPARE(pictures[0].timestamp, 3000u);
    // Its sequence parameter set, for the decoder's memory to be judged.
    if (VideoCodec(codec) == VideoCodec::kH264) {
      QCOMPARE(pictures[0].sequenceParameterSets.size(), std::size_t(1));
      QCOMPARE(pictures[0].sequenceParameterSets[0], ToBytes(kSps));
    }
  }

  // A picture that lost a packet is never handed on; the next one is.
  void aPictureMissingAPacketIsDropped_data() {
    QTest::addColumn<int>("lost");
    QTest::newRow("its first packet") << 0;
    QTest::newRow("one in the middle") << 1;
    QTest::newRow("its last, with the marker") << 2;
  }
  void aPictureMissingAPacketIsDropped() {
    QFETCH(int, lost);
    Packets payloads = Fragments(kSlice, 1000, false);
    RtpGatherer gatherer(VideoCodec::kH264, 96, 1024 * 1024);
    std::vector<AccessUnit> pictures;
    quint16 sequence = 1;
    for (quint32 timestamp : {3000u, 6000u}) {
      for (qsizetype i = 0; i < payloads.size(); ++i, ++sequence) {
        if (timestamp == 3000 && i == lost) continue;
        const QByteArray packet = Rtp(payloads[i], i == payloads.size() - 1, sequence, timestamp);
        gatherer.Take(reinterpret_cast<const std::uint8_t*>(packet.constData()),
                      std::size_t(packet.size()), pictures);
      }
    }
    QCOMPARE(pictures.size(), std::size_t(1));
    QCOMPARE(pictures[0].timestamp, 6000u);
    QCOMPARE(pictures[0].bytes, ToBytes(kStart + kSlice));
  }

  void aPictureBeyondTheLimitEndsTheStream() {
    try {
      Gather(VideoCodec::kH264, Fragments(kSlice, 1000, false), {}, 2048);
      QFAIL("gathered");
    } catch (const Error& error) {
      QVERIFY2(QString::fromUtf8(error.what()).contains("大きすぎ"), error.what());
    }
  }

  // An RTP/JPEG picture rebuilt into a JPEG decodes to exactly the pixels of the JPEG whose scan
  // was sent, whether its tables come from the quality or with the picture.
  void jpegPicturesDecodeAsTheOriginal_data() {
    QTest::addColumn<int>("quality");
    QTest::addColumn<bool>("tablesSent");
    QTest::addColumn<int>("restartMcus");
    QTest::newRow("tables made from quality 50") << 50 << false << 0;
    QTest::newRow("tables of quality 80 sent with the picture") << 80 << true << 0;
    QTest::newRow("restart markers every 3 MCUs") << 50 << false << 3;
  }
  void jpegPicturesDecodeAsTheOriginal() {
    QFETCH(int, quality);
    QFETCH(bool, tablesSent);
    QFETCH(int, restartMcus);
    const QImage picture = PhotoLike(64, 48, 0.3, 5);
    const QByteArray original = restartMcus > 0
                                    ? MakeJpegWithRestarts(picture, quality, restartMcus)
                                    : MakeJpeg(picture, quality);
    // The tables as the file holds them (each DQT: id byte, then 64 bytes in zigzag order).
    QByteArray tables;
    for (qsizetype at = original.indexOf("\xff\xdb"); at >= 0;
         at = original.indexOf("\xff\xdb", at + 2)) {
      const int length = quint8(original[at + 2]) << 8 | quint8(original[at + 3]);
      for (int table = 0; table < (length - 2) / 65; ++table)
        tables += original.mid(at + 5 + table * 65, 64);
    }
    const qsizetype sos = original.indexOf("\xff\xda");
    const int sosLength = quint8(original[sos + 2]) << 8 | quint8(original[sos + 3]);
    const QByteArray scan =
        original.mid(sos + 2 + sosLength, original.size() - sos - 2 - sosLength - 2);
    const QByteArray q(1, char(tablesSent ? 255 : quality));
    Packets payloads;
    const qsizetype half = scan.size() / 2;
    for (qsizetype offset : {qsizetype(0), half}) {
      // Type 1 (4:2:0), or 65 with a restart marker header: the interval, and the F and L bits
      // with a count of 0x3fff (the whole picture in its packets).
      QByteArray header = QByteArray(1, '\0') + char(offset >> 16) + char(offset >> 8) +
                          char(offset) + char(restartMcus > 0 ? 65 : 1) + q + char(64 / 8) +
                          char(48 / 8);
      if (restartMcus > 0) header += Size16(restartMcus) + QByteArray("\xff\xff", 2);
      if (offset == 0 && tablesSent) header += QByteArray(2, '\0') + Size16(tables.size()) + tables;
      payloads << header + scan.mid(offset, offset == 0 ? half : -1);
    }
    const std::vector<AccessUnit> pictures = Gather(VideoCodec::kJpeg, payloads);
    QCOMPARE(pictures.size(), std::size_t(1));
    TJPEGImage rebuilt;
    rebuilt.LoadFromBytes(QByteArray(reinterpret_cast<const char*>(pictures[0].bytes.data()),
                                     qsizetype(pictures[0].bytes.size())));
    TJPEGImage sent;
    sent.LoadFromBytes(original);
    QCOMPARE(rebuilt.Decode(), sent.Decode());
  }
};

QTEST_MAIN(RtpGathererTest)
#include "test_rtp_gatherer.moc"
