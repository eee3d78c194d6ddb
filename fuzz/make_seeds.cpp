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
  return 0;
}
