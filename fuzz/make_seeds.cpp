// Writes the fuzzers' starting inputs into OUTDIR/<target>/: small pictures of every kind the
// decoder meets, settings files in the shapes users have, numbers and URLs.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTextStream>
#include <cstdio>

#include "tests/support/JpegMaker.h"

namespace {

void Write(const QString& folder, const QString& name, const QByteArray& bytes) {
  QDir().mkpath(folder);
  QFile file(folder + "/" + name);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
    std::exit(1);
  }
}

void JpegSeeds(const QString& folder) {
  const QByteArray photo = MakeJpeg(PhotoLike(48, 32, 0.3, 1), 75);
  Write(folder, "baseline.jpg", photo);
  Write(folder, "blocks.jpg", MakeJpeg(ColourBlocks(16, 16), 90));
  Write(folder, "odd-size.jpg", MakeJpeg(PhotoLike(17, 9, 0.5, 2), 60));
  Write(folder, "one-pixel.jpg", MakeJpeg(ColourBlocks(1, 1)));
  Write(folder, "progressive.jpg", MakeJpeg(PhotoLike(40, 24, 0.3, 3), 70, true));
  Write(folder, "grey.jpg",
        MakeJpeg(PhotoLike(24, 24, 0.2, 4).convertToFormat(QImage::Format_Grayscale8), 80));
  Write(folder, "cmyk.jpg", MakeCmykJpeg(ColourBlocks(16, 8), false, 80));
  Write(folder, "ycck.jpg", MakeCmykJpeg(ColourBlocks(8, 16), true, 80));
  Write(folder, "cut.jpg", photo.left(photo.size() / 2));
  Write(folder, "claims-limit.jpg", ClaimingSize(photo, 65500, 1526));
  Write(folder, "claims-progressive-limit.jpg",
        ClaimingSize(MakeJpeg(PhotoLike(16, 16, 0.3, 5), 70, true), 9999, 9999));
  Write(folder, "claims-too-large.jpg", ClaimingSize(photo, 65535, 65535));
  Write(folder, "scan-bomb.jpg", ScanBomb(10000, 10000, 500));
}

void SettingsSeeds(const QString& folder) {
  Write(folder, "channels.ini",
        "[Channel]\nURL2=http://cam.example.org/a.jpg\nTime2=30\n"
        "URL3=http://cam.example.org/b.jpg\nTime3=$1E\n");
  Write(folder, "gaps-crlf.ini",
        "; written by hand\r\n[channel]\r\nurl5 = http://x.example/5.jpg \r\ntime5=0x3c\r\n"
        "URL12=file:///tmp/p.jpg\r\nTime12=-5\r\n");
  Write(folder, "bom-comments.ini",
        "\xEF\xBB\xBF# top\n[Other]\nkey=value\n\n[Channel]\nURL2=http://例え.jp/カメラ.jpg\n"
        "Time2=2147484\n; trailing comment\n");
  Write(folder, "cp932.ini", "[Channel]\nURL2=http://x/\x83\x4A\x83\x81\x83\x89.jpg\nTime2=60\n");
  Write(folder, "duplicates.ini",
        "[Channel]\nURL2=first\nURL2=second\n[CHANNEL]\nTime2=99999999999\nURL3=\n"
        "URL4=http://y/4\n");
  Write(folder, "empty.ini", "");
  Write(folder, "quotes.ini",
        "[Channel]\nURL2=\"http://q.example/a.jpg\"\nTime2='30'\nURL3=\" spaced \"\n"
        "URL4=\"\"x\"\"\nURL5='\nTime5=\"7\nURL6=\"mixed'\n");
  Write(folder, "lines-without-equals.ini",
        "[Channel]\nmy camera list\nURL2=http://n.example/a.jpg\n  just words\n\n[Other]\nnote\n");
  Write(folder, "cr-line-ends.ini", "[Channel]\rURL2=http://cr.example/a.jpg\rTime2=10\r; end\r");
  Write(folder, "repeated-sections.ini",
        "[Channel]\nURL2=http://r.example/1.jpg\n[Other]\nx=1\n[channel]\n"
        "URL3=http://r.example/2.jpg\nURL2=http://r.example/3.jpg\n");
  Write(folder, "no-final-line-end.ini", "[Channel]\nURL2=http://e.example/a.jpg\nTime2=5");
  Write(folder, "password.ini", "[Channel]\nURL2=http://user:secret@p.example/a.jpg\nTime2=30\n");
}

void IntSeeds(const QString& folder) {
  const char* texts[] = {
      "30",         " -42",           "+7",         "$1E", "0x7FFFFFFF", "X80000000", "-2147483648",
      "2147483648", "00000000000012", "$000000001", "12a", "\t\n 5"};
  int n = 0;
  for (const char* text : texts) Write(folder, QString("n%1").arg(n++), text);
}

void CacheNameSeeds(const QString& folder) {
  const char* inputs[] = {
      "http://cam.example.org/live/moka-Cam.jpg\nimage/jpeg",
      "http://cam.example.org/\ntext/html; charset=utf-8",
      "http://user:pw@cam.example.org:8080/a/b/snap?x=1#frag\nimage/jpeg",
      "https://例え.jp/%E3%82%AB%E3%83%A1%E3%83%A9.jpeg\n",
      "http://x/%2e%2e\nimage/png",
      "http://x/a%2Fb%00c%0A.jpg\nimage/gif",
      "file:///home/user/pictures/cam.jpg\n",
      "relative/name.with.many.dots.and-a-very-long-extension-part\n",
      "http://cam.example.org/cgi-bin/snapshot.cgi?res=hd\nImage/JPEG; charset=binary",
      "http://viewer:p@ss:w0rd@cam.example.org/Now.JPG\ntext/html",
  };
  int n = 0;
  for (const char* input : inputs) Write(folder, QString("u%1").arg(n++), input);
}

// Streams as cameras send them: the first five bytes set the boundary's length (two bytes), its
// pattern's length, the body's repeats and the number of piece sizes; then the pattern, the piece
// sizes and the body, where 0xFE stands for a delimiter line.
void MultipartSeeds(const QString& folder) {
  const QByteArray part = "Content-Type: image/jpeg\r\n\r\n\xFF\xD8 picture \xFF\xD9";
  Write(folder, "plain",
        QByteArray("\x00\x05\x05\x00\x00", 5) + "frame" + "\xFE" + part + "\xFE" + part + "\xFE--");
  Write(folder, "in-pieces",
        QByteArray("\x00\x0A\x02\x03\x03", 5) + "ab" + QByteArray("\x00\x01\x07", 3) +
            "garbage\xFE" + part + "\xFE" + "Content-Length: 9\r\n\r\n123456789");
  Write(folder, "long-boundary",
        QByteArray("\xEA\x60\x01\x3F\x01", 5) + "x" + QByteArray(1, '\0') + QByteArray(2000, 'x'));
}

// The bytes of a literal, NUL bytes within it too.
template <std::size_t N>
QByteArray Raw(const char (&text)[N]) {
  return QByteArray(text, N - 1);
}

// What RTSP cameras send: each seed's first byte picks the pieces the bytes arrive in.
void RtspReplySeeds(const QString& folder) {
  const QByteArray sdp =
      "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=cam\r\nt=0 0\r\na=control:*\r\n"
      "m=audio 0 RTP/AVP 0\r\na=control:audio\r\n"
      "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
      "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0IAHpWoKA9puAgICBA=,aM48gA==\r\n"
      "a=control:stream=1\r\n";
  const QByteArray hevc =
      "v=0\r\nm=video 0 RTP/AVP 97\r\na=rtpmap:97 H265/90000\r\n"
      "a=fmtp:97 "
      "sprop-vps=QAEMAf//"
      "AWAAAAMAkAAAAwAAAwBdlZgJ;sprop-sps=QgEBAWAAAAMAkAAAAwAAAwBdoAKAgC0WWVmkkyvAQEAAAAMAQAAAB4I=;"
      "sprop-pps=RAHBcrRiQA==\r\na=control:rtsp://127.0.0.1:8554/cam/stream=0\r\n";
  Write(folder, "session",
        "\x07RTSP/1.0 200 OK\r\nCSeq: 1\r\nPublic: OPTIONS, DESCRIBE, SETUP, PLAY, "
        "GET_PARAMETER\r\n\r\n"
        "RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Base: rtsp://127.0.0.1:8554/cam/\r\n"
        "Content-Type: application/sdp\r\nContent-Length: " +
            QByteArray::number(sdp.size()) + "\r\n\r\n" + sdp +
            "RTSP/1.0 200 OK\r\nCSeq: 3\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n"
            "Session: 12345678;timeout=60\r\n\r\n");
  Write(folder, "hevc-describe",
        "\x01RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length: " + QByteArray::number(hevc.size()) +
            "\r\n\r\n" + hevc);
  Write(folder, "challenges",
        "\x10RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\n"
        "WWW-Authenticate: Digest realm=\"cam\", nonce=\"abc\", qop=\"auth\", algorithm=SHA-256\r\n"
        "WWW-Authenticate: Digest realm=\"cam\", nonce=\"abc\", stale=TRUE\r\n"
        "WWW-Authenticate: Basic realm=\"cam\"\r\n\r\n");
  Write(folder, "redirect",
        "\x03RTSP/1.0 302 Moved\r\nCSeq: 1\r\nLocation: rtsp://u:p@[::1]:9/x?y#z\r\n"
        "Folded: a\r\n b\r\n\r\n");
  Write(folder, "interleaved",
        Raw("\x05$\x00\x00\x0c\x80\x60\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01"
            "$\x01\x00\x08\x81\xcb\x00\x01\x00\x00\x00\x01"
            "RTSP/1.0 200 OK\r\nCSeq: 9\r\n\r\n"
            "GET_PARAMETER rtsp://x/ RTSP/1.0\r\nCSeq: 1\r\n\r\n"));
  Write(folder, "claims-too-much",
        "\x02RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length: 2000000000\r\n\r\nv=0");
}

// RTP packets, each after its 2-byte length, after a byte that picks the codec (0 H.264,
// 1 H.265, 2 JPEG).
void RtpGathererSeeds(const QString& folder) {
  const auto packet = [](const QByteArray& payload, bool marker, int sequence, int timestamp) {
    QByteArray rtp(12, '\0');
    rtp[0] = char(0x80);
    rtp[1] = char((marker ? 0x80 : 0) | 96);
    rtp[2] = char(sequence >> 8);
    rtp[3] = char(sequence);
    rtp[7] = char(timestamp);
    rtp += payload;
    return QByteArray(1, char(rtp.size() >> 8)) + QByteArray(1, char(rtp.size())) + rtp;
  };
  Write(
      folder, "h264",
      QByteArray(1, '\0') + packet(QByteArray("\x67\x42\x00\x1e\x95\xa8\x28\x0f", 8), false, 1, 0) +
          packet(QByteArray("\x18\x00\x04\x68\xce\x3c\x80\x00\x03\x06\x05\x01", 12), false, 2, 0) +
          packet(QByteArray("\x7c\x85\x88\x84\x21", 5), false, 3, 0) +
          packet(QByteArray("\x7c\x05\xa0\xb0", 4), false, 4, 0) +
          packet(QByteArray("\x7c\x45\xc0", 3), true, 5, 0) +
          packet(QByteArray("\x41\x9a\x02", 3), true, 6, 1));
  Write(folder, "h265",
        QByteArray(1, '\1') +
            packet(QByteArray("\x60\x01\x00\x03\x40\x01\x0c\x00\x02\x42\x01", 11), false, 1, 0) +
            packet(QByteArray("\x62\x01\x93\xaf\x01", 5), false, 2, 0) +
            packet(QByteArray("\x62\x01\x53\x22", 4), true, 3, 0) +
            packet(QByteArray("\x02\x01\xd0\x01", 4), true, 4, 1));
  const QByteArray tables(128, '\x10');
  Write(folder, "jpeg",
        QByteArray(1, '\2') +
            packet(QByteArray("\x00\x00\x00\x00\x01\xff\x02\x02\x00\x00\x00\x80", 12) + tables +
                       QByteArray("\xf8\x00\x11", 3),
                   false, 1, 0) +
            packet(QByteArray("\x00\x00\x00\x03\x01\xff\x02\x02\x22\x33", 10), true, 2, 0) +
            packet(QByteArray("\x00\x00\x00\x00\x41\x32\x02\x02\x00\x04\xff\xff\xab\xcd", 14), true,
                   3, 1));
}

// Settings files in the encodings users' files come in. Each seed starts with the three bytes that
// pick the channel change, then the file, then the URLs the run added after NUL bytes.
void SettingsFileSeeds(const QString& folder) {
  Write(folder, "utf8.ini",
        Raw("\x00\x00\x05[Channel]\nURL2=http://a.example/1.jpg\nTime2=30\n"
            "\x00http://b.example/2.jpg"));
  Write(folder, "utf8-bom-crlf.ini",
        Raw("\x01\x00\x00\xEF\xBB\xBF[Channel]\r\nURL2=http://a.example/\xE3\x82\xAB.jpg\r\n; "
            "note\r\n"));
  Write(folder, "cp932.ini",
        Raw("\x80\x01\x07[Channel]\r\n; \x83\x4A\x83\x81\x83\x89\r\nURL2=http://a/\x82\xA0.jpg\r\n"
            "Time2=60\rURL3=http://c/\r\n"));
  Write(folder, "no-section.ini", Raw("\x00\x00\x01[Window]\nLeft=3\n\x00http://x/\x00http://y/"));
  Write(folder, "full.ini",
        Raw("\x00\x02\x09[channel]\n url5 = \"http://e/\" \nURL2=http://b/\n"
            "URL2=duplicate\n[Channel]\nURL3=second section\n[Other]\nURL4=http://d/\n"
            "\x00http://1/\x00http://2/\x00http://3/\x00http://4/\x00http://5/\x00http://6/"
            "\x00http://7/\x00http://8/\x00http://9/\x00http://10/\x00http://11/\x00http://12/"));
  // Large enough that work growing with the square of the lines runs past the time limit.
  QByteArray large = Raw("\x00\x01\x00");
  for (int i = 0; i < 4000; ++i) large += "[S" + QByteArray::number(i) + "]\r\nKey=value\r\n";
  large += "[Channel]\r\nURL2=http://a/\r\n";
  for (int i = 0; i < 4000; ++i) large += "Key" + QByteArray::number(i) + "=value\r\n";
  Write(folder, "large.ini", large + Raw("\x00http://added/"));
}

// Each seed: a byte the check skips, the file, then after a NUL the servers to pin, each one
// byte choosing the key (never NUL, which ends a server) and then "host:port".
void PinMergeSeeds(const QString& folder) {
  const QByteArray pin = "sha256//" + QByteArray(32, '\0').toBase64();
  Write(folder, "empty.ini",
        Raw("\x00\x00\x01"
            "cam.example:443\x00\x02[::1]:8443"));
  Write(folder, "pinned.ini",
        Raw("\x00[Channel]\nURL2=https://cam.example/\n[PinnedKeys]\nPin1=cam.example:443 ") + pin +
            Raw("\n; note\nPin3=bad\n\x00\x01"
                "cam.example:443\x00\x02other:1\x00\x01other:1"));
  Write(folder, "crlf-bom.ini",
        Raw("\x00\xEF\xBB\xBF[PinnedKeys]\r\nPin2=\"CAM:80 ") + pin +
            Raw("\"\r\n\x00\x02"
                "cam:80"));
  QByteArray full = Raw("\x00[PinnedKeys]\n");
  for (int i = 1; i <= 100; ++i) full += "Pin" + QByteArray::number(i) + "=x\n";
  Write(folder, "full.ini",
        full + Raw("\x00\x02"
                   "new.example:443"));
}

// Each seed: a byte the check skips, the file, then after a NUL the windows a program took over
// and after another those it ends with, one entry's value a line.
void WindowMergeSeeds(const QString& folder) {
  Write(folder, "no-file.ini",
        Raw("\x00\x00\x00"
            "363 112 166 137 4 1 http://a/\n-20 0 326 257 9 0 file:///my pictures/b c.jpg"));
  Write(folder, "moved.ini",
        Raw("\x00[Channel]\nURL2=http://a/\n[Windows]\nWindow1=363 112 166 137 4 1 http://a/\n"
            "Window2 = ; by hand\n\x00"
            "363 112 166 137 4 1 http://a/\x00"
            "700 300 377 297 5 1 http://a/"));
  Write(folder, "others-and-bad.ini",
        Raw("\x00\xEF\xBB\xBF[windows]\r\nwindow3=\"1 2 3 4 5 1 http://o/\"\r\nWindow1=junk\r\n"
            "Window1=1 1 1 1 1 1 u\r\n\x00"
            "1 2 3 4 5 1 http://o/\x00"
            "1 2 3 4 5 1 http://o/\n1 2 3 4 5 1 http://o/"));
  QByteArray full = Raw("\x00[Windows]\n");
  for (int i = 1; i <= 64; ++i) full += "Window" + QByteArray::number(i) + "=x\n";
  Write(folder, "full.ini",
        full + Raw("\x00\x00"
                   "0 0 166 137 4 1 http://new/"));
}

}  // namespace

int main(int argc, char* argv[]) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  JpegSeeds(out + "/jpeg");
  SettingsSeeds(out + "/settings");
  IntSeeds(out + "/intconvert");
  CacheNameSeeds(out + "/cachename");
  MultipartSeeds(out + "/multipart");
  SettingsFileSeeds(out + "/settingsfile");
  PinMergeSeeds(out + "/pinmerge");
  RtspReplySeeds(out + "/rtspreply");
  RtpGathererSeeds(out + "/rtpgatherer");
  WindowMergeSeeds(out + "/windowmerge");
  return 0;
}
