/*
 * Makes the picture files that tests feed to decoders, from pictures computed out of a few
 * numbers. A QImage is unpacked into rows without padding and compressed by libjpeg into memory; a
 * fatal libjpeg error jumps back out of the library and ends as an Error. Other functions edit a
 * finished JPEG by searching for its markers, and give empty bytes when the marker they need is
 * not there. ScanBomb chains these steps: compress, repeat a scan, then claim another size.
 */
#include "tests/support/JpegMaker.h"

#include <QBuffer>
#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/Error.h"

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace {

// Pixels laid out for libjpeg, one row after another.
struct RawPicture {
  // Holds width * height * components bytes, with no padding between rows.
  std::vector<unsigned char> pixels;
  int width = 0;
  int height = 0;
  int components = 0;
  J_COLOR_SPACE inSpace = JCS_UNKNOWN;
  J_COLOR_SPACE fileSpace = JCS_UNKNOWN;  // JCS_UNKNOWN: libjpeg's default for inSpace
};

struct Settings {
  int quality;
  bool progressive;
  // MCUs between restart markers; 0 writes none.
  int restartMcus = 0;
};

// Plain data only: it lives across setjmp/longjmp.
struct CompressSession {
  // Must stay the first member: JumpBack gets a pointer to this and casts it to the whole session.
  jpeg_compress_struct info;
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  unsigned char* out;
  unsigned long outSize;
};

// libjpeg requires that error_exit does not return. The message is formatted before the jump,
// while the error's details are still at hand.
[[noreturn]] void JumpBack(j_common_ptr info) {
  auto* session = reinterpret_cast<CompressSession*>(info);
  (*info->err->format_message)(info, session->message);
  std::longjmp(session->jump, 1);
}

// Replaces libjpeg's default, which prints messages to stderr.
void StayQuiet(j_common_ptr) {}

// Holds no object with a destructor, so libjpeg's jump back skips nothing.
bool CompressStep(CompressSession* session, const unsigned char* pixels, int width, int height,
                  int components, J_COLOR_SPACE inSpace, J_COLOR_SPACE fileSpace,
                  Settings settings) {
  // Returns 0 when set and nonzero after JumpBack. The jump is valid only while this call is
  // running, so every libjpeg call that may fail belongs in this function.
  if (setjmp(session->jump)) return false;
  jpeg_compress_struct* info = &session->info;
  jpeg_create_compress(info);
  jpeg_mem_dest(info, &session->out, &session->outSize);
  info->image_width = static_cast<JDIMENSION>(width);
  info->image_height = static_cast<JDIMENSION>(height);
  info->input_components = components;
  info->in_color_space = inSpace;
  // The defaults depend on in_color_space and overwrite the later settings, so this comes after
  // the one and before the others. The progression script in turn depends on the file's colour
  // space, which must be settled first.
  jpeg_set_defaults(info);
  if (fileSpace != JCS_UNKNOWN) jpeg_set_colorspace(info, fileSpace);
  jpeg_set_quality(info, settings.quality, TRUE);
  if (settings.progressive) jpeg_simple_progression(info);
  info->restart_interval = static_cast<unsigned>(settings.restartMcus);
  jpeg_start_compress(info, TRUE);
  const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(components);
  // jpeg_write_scanlines advances next_scanline. For an RGB picture 3 pixels wide the stride is 9,
  // so row 2 starts at byte 18.
  while (info->next_scanline < info->image_height) {
    JSAMPROW row = const_cast<unsigned char*>(pixels) + info->next_scanline * stride;
    jpeg_write_scanlines(info, &row, 1);
  }
  jpeg_finish_compress(info);
  return true;
}

QByteArray Compress(const RawPicture& raw, Settings settings) {
  CompressSession session;
  // A null out and a zero outSize make jpeg_mem_dest allocate the buffer itself.
  std::memset(&session, 0, sizeof session);
  // Set before the compressor is created, because creating it can already report an error.
  session.info.err = jpeg_std_error(&session.manager);
  session.manager.error_exit = JumpBack;
  session.manager.output_message = StayQuiet;
  const bool done = CompressStep(&session, raw.pixels.data(), raw.width, raw.height, raw.components,
                                 raw.inSpace, raw.fileSpace, settings);
  // Releases libjpeg's working memory but not the output buffer, which is still copied below.
  jpeg_destroy_compress(&session.info);
  QByteArray result;
  if (done) result = QByteArray(reinterpret_cast<const char*>(session.out), session.outSize);
  std::free(session.out);
  if (!done) throw Error(std::string("JPEG compression failed: ") + session.message);
  return result;
}

// Each pixel of picture as R, G, B or, for a grayscale picture, one grey byte.
RawPicture Unpack(const QImage& picture) {
  RawPicture raw;
  raw.width = picture.width();
  raw.height = picture.height();
  // Goes by the format, not the content: a grey picture stored as RGB32 is still written with
  // three components.
  const bool grey = picture.format() == QImage::Format_Grayscale8;
  const QImage packed =
      picture.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
  raw.components = grey ? 1 : 3;
  raw.inSpace = grey ? JCS_GRAYSCALE : JCS_RGB;
  const size_t rowBytes = static_cast<size_t>(raw.width) * static_cast<size_t>(raw.components);
  raw.pixels.resize(rowBytes * static_cast<size_t>(raw.height));
  for (int y = 0; y < raw.height; ++y) {
    // QImage pads each row to a multiple of four bytes: 5 RGB pixels take 15 bytes of a 16-byte
    // line, and only those 15 are copied.
    std::memcpy(raw.pixels.data() + y * rowBytes, packed.constScanLine(y), rowBytes);
  }
  return raw;
}

unsigned char ClampLevel(double value) {
  // Rounds and then limits, so 254.6 gives 255 and 300 gives 255 instead of wrapping to 44.
  return static_cast<unsigned char>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

QByteArray MakeJpeg(const QImage& picture, int quality, bool progressive) {
  return Compress(Unpack(picture), {quality, progressive});
}

QByteArray MakeJpegWithRestarts(const QImage& picture, int quality, int restartMcus) {
  return Compress(Unpack(picture), {quality, false, restartMcus});
}

QByteArray MakeCmykJpeg(const QImage& picture, bool ycck, int quality) {
  RawPicture raw;
  raw.width = picture.width();
  raw.height = picture.height();
  raw.components = 4;
  raw.inSpace = JCS_CMYK;
  raw.fileSpace = ycck ? JCS_YCCK : JCS_CMYK;
  raw.pixels.reserve(static_cast<size_t>(raw.width) * static_cast<size_t>(raw.height) * 4);
  // Full black separation, stored inverted: each ink byte is 255 minus the amount of ink.
  for (int y = 0; y < raw.height; ++y) {
    for (int x = 0; x < raw.width; ++x) {
      const QRgb rgb = picture.pixel(x, y);
      // The black ink is 255 - brightest, so its inverted byte is brightest itself. For R, G, B of
      // 200, 100, 50 the four bytes are 255, 128, 64 and 200; multiplying a colour byte by the
      // last and dividing by 255 gives the colour back, within rounding.
      const int brightest = std::max({qRed(rgb), qGreen(rgb), qBlue(rgb)});
      for (int level : {qRed(rgb), qGreen(rgb), qBlue(rgb)}) {
        // Pure black would divide by zero; it gets no coloured ink, only full black.
        raw.pixels.push_back(brightest == 0 ? 255 : ClampLevel(255.0 * level / brightest));
      }
      raw.pixels.push_back(static_cast<unsigned char>(brightest));
    }
  }
  return Compress(raw, {quality, false});
}

QImage ColourBlocks(int width, int height) {
  QImage picture(width, height, QImage::Format_RGB32);
  // With an odd size the right and bottom blocks get the extra pixel: at width 5, columns 0 and 1
  // are left and 2 to 4 right.
  const int midX = width / 2;
  const int midY = height / 2;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const bool right = x >= midX;
      const bool bottom = y >= midY;
      row[x] = !bottom ? (right ? qRgb(0, 255, 0) : qRgb(255, 0, 0))
                       : (right ? qRgb(255, 255, 255) : qRgb(0, 0, 255));
    }
  }
  return picture;
}

QImage PhotoLike(int width, int height, double noise, unsigned seed) {
  struct Blob {
    double x, y, radius, red, green, blue;
  };
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Blob> blobs(7);
  for (Blob& blob : blobs) {
    // Values in braces are evaluated left to right, which fixes the order of the random draws for
    // a seed. Radii run from 0.08 to 0.33 of the shorter side.
    blob = {unit(random) * width,
            unit(random) * height,
            (0.08 + 0.25 * unit(random)) * std::min(width, height),
            255 * unit(random),
            255 * unit(random),
            255 * unit(random)};
  }

  QImage picture(width, height, QImage::Format_RGB32);
  // The added 1 keeps seed 0 from giving state 0, which xorshift never leaves.
  std::uint32_t state = seed * 2654435761u + 1;  // xorshift: fast enough for big pictures
  const double amplitude = std::clamp(noise, 0.0, 1.0) * 127.0;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
    for (int x = 0; x < width; ++x) {
      double red = 255.0 * x / width;
      double green = 255.0 * y / height;
      double blue = 128.0 + 100.0 * std::sin(x * 0.02 + y * 0.013);
      for (const Blob& blob : blobs) {
        const double distance = std::hypot(x - blob.x, y - blob.y);
        // Full cover up to 70% of the radius, then a linear fade to the edge: with radius 10,
        // cover is 1 at distance 7, 0.5 at 8.5 and 0 from 10 on. Later blobs are blended over
        // earlier ones.
        const double cover = std::clamp((blob.radius - distance) / (0.3 * blob.radius), 0.0, 1.0);
        red += cover * (blob.red - red);
        green += cover * (blob.green - green);
        blue += cover * (blob.blue - blue);
      }
      if (amplitude > 0) {
        double shift[3];
        // Each channel draws its own shift, between -amplitude and +amplitude, so the noise is
        // coloured.
        for (double& value : shift) {
          state ^= state << 13;
          state ^= state >> 17;
          state ^= state << 5;
          value = (state / 4294967295.0 * 2.0 - 1.0) * amplitude;
        }
        red += shift[0];
        green += shift[1];
        blue += shift[2];
      }
      row[x] = qRgb(ClampLevel(red), ClampLevel(green), ClampLevel(blue));
    }
  }
  return picture;
}

QByteArray ClaimingSize(QByteArray jpeg, int width, int height) {
  // Starts after the two-byte start marker. In a frame header the marker is followed by two length
  // bytes and one precision byte, then height and width, high byte first: a width of 640 is
  // written as 02 80. The coded data stays that of the original size.
  for (qsizetype i = 2; i + 9 < jpeg.size(); ++i) {
    const auto marker = static_cast<unsigned char>(jpeg[i + 1]);
    if (static_cast<unsigned char>(jpeg[i]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
      jpeg[i + 5] = static_cast<char>(height >> 8);
      jpeg[i + 6] = static_cast<char>(height & 0xFF);
      jpeg[i + 7] = static_cast<char>(width >> 8);
      jpeg[i + 8] = static_cast<char>(width & 0xFF);
      return jpeg;
    }
  }
  return {};
}

QByteArray RepeatingScan(const QByteArray& progressive, int scan, int times) {
  qsizetype start = -1;
  // scan counts from 0, so scan 2 takes the third header; a file with fewer scans gives empty
  // bytes.
  for (int i = 0; i <= scan; ++i) {
    start = progressive.indexOf("\xFF\xDA", start + 1);
    if (start < 0) return {};
  }
  // A scan runs from its header to the next marker that is neither stuffing nor a restart.
  qsizetype end = start + 2;
  while (end + 1 < progressive.size()) {
    const auto next = static_cast<unsigned char>(progressive[end + 1]);
    if (static_cast<unsigned char>(progressive[end]) == 0xFF && next != 0x00 &&
        (next < 0xD0 || next > 0xD7)) {
      break;
    }
    ++end;
  }
  // The scan's tables stand before its header and are not copied; the repeats use those already
  // defined. times is the total, so 1 gives the file back unchanged.
  const QByteArray repeated = progressive.mid(start, end - start).repeated(times);
  return progressive.left(start) + repeated + progressive.mid(end);
}

QByteArray ScanBomb(int width, int height, int scans) {
  // Only 16x16 pixels are coded, so each scan takes few bytes however large the size claimed
  // afterwards.
  const QByteArray progressive = MakeJpeg(PhotoLike(16, 16, 0.3, 5), 75, true);
  // The last scan of libjpeg's progression refines the brightness's fine detail by one bit.
  int count = 0;
  for (qsizetype at = progressive.indexOf("\xFF\xDA"); at >= 0;
       at = progressive.indexOf("\xFF\xDA", at + 2)) {
    ++count;
  }
  // The last scan is replaced by enough copies to reach the total: with 10 scans in the file and
  // 100 wanted, 9 stay and the last appears 91 times.
  return ClaimingSize(RepeatingScan(progressive, count - 1, scans - count + 1), width, height);
}

QByteArray BmpBytes() {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // A valid picture of another format: it begins with "BM", not with a JPEG's FF D8.
  ColourBlocks(8, 8).save(&buffer, "BMP");
  return bytes;
}
