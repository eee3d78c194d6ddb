#include "platform/picture/JpegImage.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <stop_token>
#include <vector>

#include "platform/Error.h"
#include "platform/files/LocalFile.h"

// jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

#if !defined(JCS_EXTENSIONS) || !defined(JCS_ALPHA_EXTENSIONS)
#error "libjpeg-turbo with its colour-space extensions is needed"
#endif

namespace {

// Writing 0xAARRGGBB words in memory order; the alpha byte is filled with 0xFF by libjpeg.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr J_COLOR_SPACE kRgb32Space = JCS_EXT_BGRA;
#else
constexpr J_COLOR_SPACE kRgb32Space = JCS_EXT_ARGB;
#endif

// Where libjpeg's errors land. A fatal error formats its message and jumps back to the step
// that started the call; warnings (corrupt or missing data that libjpeg can fill in) are only
// noted, never printed.
struct ErrorTrap {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool dataEnded;
};

// What a decode has cost so far, checked by libjpeg's progress hook between rows of blocks.
struct WorkMeter {
  jpeg_progress_mgr manager;  // first, so that libjpeg's pointer to it leads here
  long long scanBlocks;       // blocks visited by the scans begun so far
  int countedScans;
  const std::stop_token* stop;  // null: nobody stops this decode
};

// One libjpeg decompressor. Plain data only: it lives across setjmp/longjmp.
struct Session {
  jpeg_decompress_struct info;
  ErrorTrap trap;
  WorkMeter meter;
};

[[noreturn]] void JumpBack(j_common_ptr info) {
  auto* trap = reinterpret_cast<ErrorTrap*>(info->err);
  (*info->err->format_message)(info, trap->message);
  std::longjmp(trap->jump, 1);
}

void NoteWarning(j_common_ptr info, int level) {
  if (level >= 0) return;
  auto* trap = reinterpret_cast<ErrorTrap*>(info->err);
  ++info->err->num_warnings;
  if (info->err->msg_code == JWRN_JPEG_EOF) trap->dataEnded = true;
}

void StayQuiet(j_common_ptr) {}

[[noreturn]] void Refuse(j_common_ptr info, const char* message) {
  auto* trap = reinterpret_cast<ErrorTrap*>(info->err);
  std::snprintf(trap->message, sizeof trap->message, "%s", message);
  std::longjmp(trap->jump, 1);
}

// Called before each row of blocks is read or written, so a decode stops within one row.
void LimitWork(j_common_ptr common) {
  auto* info = reinterpret_cast<j_decompress_ptr>(common);
  auto* meter = reinterpret_cast<WorkMeter*>(info->progress);
  if (meter->stop != nullptr && meter->stop->stop_requested()) Refuse(common, "中止しました");
  if (info->input_scan_number > limits::kPictureScans) {
    char message[JMSG_LENGTH_MAX];
    std::snprintf(message, sizeof message, "スキャンが %d 個を超えています", limits::kPictureScans);
    Refuse(common, message);
  }
  // A scan is charged in full when it begins: by the time its first row is read, libjpeg has
  // set up which blocks it covers.
  if (info->input_scan_number == meter->countedScans || info->comps_in_scan == 0) return;
  meter->countedScans = info->input_scan_number;
  meter->scanBlocks +=
      static_cast<long long>(info->MCUs_per_row) * info->MCU_rows_in_scan * info->blocks_in_MCU;
  if (meter->scanBlocks > TJPEGImage::kMaxScanBlocks) {
    Refuse(common, "画像のスキャンが多すぎて復号に手間がかかりすぎます");
  }
}

// The steps below each catch libjpeg's jump themselves and report it as false; they hold no
// object with a destructor, so the jump skips nothing that needs cleaning up.

bool CreateStep(Session* session, const unsigned char* data, unsigned long size,
                const std::stop_token* stop) {
  std::memset(session, 0, sizeof(Session));
  session->info.err = jpeg_std_error(&session->trap.manager);
  session->trap.manager.error_exit = JumpBack;
  session->trap.manager.emit_message = NoteWarning;
  session->trap.manager.output_message = StayQuiet;
  if (setjmp(session->trap.jump)) return false;
  jpeg_create_decompress(&session->info);
  session->meter.manager.progress_monitor = LimitWork;
  session->meter.stop = stop;
  session->info.progress = &session->meter.manager;
  jpeg_mem_src(&session->info, data, size);
  return true;
}

bool HeaderStep(Session* session) {
  if (setjmp(session->trap.jump)) return false;
  jpeg_read_header(&session->info, TRUE);
  return true;
}

bool ScaleStep(Session* session, J_COLOR_SPACE outSpace, unsigned denominator) {
  if (setjmp(session->trap.jump)) return false;
  session->info.out_color_space = outSpace;
  session->info.scale_num = 1;
  session->info.scale_denom = denominator;
  jpeg_calc_output_dimensions(&session->info);
  return true;
}

// Reads every output row; libjpeg fills in whatever the data lacks.
bool ReadStep(Session* session, JSAMPROW* rows) {
  if (setjmp(session->trap.jump)) return false;
  jpeg_decompress_struct* info = &session->info;
  jpeg_start_decompress(info);
  while (info->output_scanline < info->output_height) {
    const JDIMENSION before = info->output_scanline;
    jpeg_read_scanlines(info, rows + before, info->output_height - before);
    if (info->output_scanline == before) break;
  }
  return info->output_scanline == info->output_height;
}

// A decompressor over bytes that must stay alive and unchanged as long as it does.
class Decompressor {
 public:
  explicit Decompressor(const QByteArray& bytes, const std::stop_token* stop = nullptr) {
    if (bytes.isEmpty()) throw Error("ファイルが空です");
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    if (bytes.size() < 2 || data[0] != 0xFF || data[1] != 0xD8)
      throw Error("JPEG ファイルではありません");
    if (!CreateStep(&session_, data, static_cast<unsigned long>(bytes.size()), stop)) {
      jpeg_destroy_decompress(&session_.info);  // no destructor runs for a failed constructor
      Check(false);
    }
  }
  ~Decompressor() { jpeg_destroy_decompress(&session_.info); }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  // Parses everything up to the image data and refuses pictures too large to take on.
  void ReadHeader() {
    const bool parsed = HeaderStep(&session_);
    // Cut-off data makes libjpeg read on into invented bytes; the cut is the real fault.
    if (session_.trap.dataEnded) throw Error("JPEG ファイルが画像データの前で終わっています");
    Check(parsed);
    const long long width = session_.info.image_width;
    const long long height = session_.info.image_height;
    if (width > limits::kPictureSide || height > limits::kPictureSide ||
        width * height > limits::kPicturePixels) {
      throw Error("画像が大きすぎます (" + std::to_string(width) + " x " + std::to_string(height) +
                  ")");
    }
  }

  bool IsCmyk() const {
    return Info().jpeg_color_space == JCS_CMYK || Info().jpeg_color_space == JCS_YCCK;
  }

  // Output size after DCT scaling by 1/denominator; CMYK pictures come out as CMYK bytes.
  QSize Scale(int denominator) {
    Check(ScaleStep(&session_, IsCmyk() ? JCS_CMYK : kRgb32Space,
                    static_cast<unsigned>(denominator)));
    return QSize(static_cast<int>(Info().output_width), static_cast<int>(Info().output_height));
  }

  // Decodes into image, whose size is the one Scale gave.
  void Read(QImage& image) {
    uchar* bits = image.bits();
    std::vector<JSAMPROW> rows(static_cast<size_t>(image.height()));
    for (size_t y = 0; y < rows.size(); ++y) rows[y] = bits + y * image.bytesPerLine();
    Check(ReadStep(&session_, rows.data()));
  }

  const jpeg_decompress_struct& Info() const { return session_.info; }

  long long BlocksPerPass() const {
    long long blocks = 0;
    for (int i = 0; i < Info().num_components; ++i) {
      const jpeg_component_info& component = Info().comp_info[i];
      blocks += static_cast<long long>(component.width_in_blocks) * component.height_in_blocks;
    }
    return blocks;
  }

  // Valid once the header is read: what libjpeg decides from the first scan header. A picture
  // in one scan is read straight into the output rows.
  bool HasMultipleScans() const {
    return Info().progressive_mode || Info().comps_in_scan < Info().num_components;
  }

 private:
  void Check(bool succeeded) const {
    if (succeeded) return;
    if (session_.trap.message[0] == '\0') throw Error("JPEG ファイルが壊れています");
    throw Error(std::string("JPEG ファイルが壊れています: ") + session_.trap.message);
  }

  Session session_;
};

// Turns CMYK bytes, as libjpeg leaves them in each 32-bit pixel, into RGB32. Adobe's files
// store the inks inverted (255 = no ink), which is what nearly every CMYK JPEG is.
void CmykToRgb32(QImage& image, bool adobeInverted, const std::stop_token& stop) {
  for (int y = 0; y < image.height(); ++y) {
    if (stop.stop_requested()) throw Error("中止しました");
    uchar* pixel = image.scanLine(y);
    for (int x = 0; x < image.width(); ++x, pixel += 4) {
      const int flip = adobeInverted ? 0 : 255;
      const int cyan = pixel[0] ^ flip, magenta = pixel[1] ^ flip, yellow = pixel[2] ^ flip;
      const int black = pixel[3] ^ flip;
      const QRgb rgb = qRgb(cyan * black / 255, magenta * black / 255, yellow * black / 255);
      std::memcpy(pixel, &rgb, sizeof rgb);
    }
  }
}

}  // namespace

void TJPEGImage::LoadFromFile(const std::string& path) {
  LoadFromBytes(ReadPictureFile(path));
}

void TJPEGImage::LoadFromBytes(const QByteArray& bytes) {
  Decompressor decompressor(bytes);
  decompressor.ReadHeader();
  width_ = static_cast<int>(decompressor.Info().image_width);
  height_ = static_cast<int>(decompressor.Info().image_height);
  blocksPerPass_ = decompressor.BlocksPerPass();
  multipleScans_ = decompressor.HasMultipleScans();
  bytes_ = bytes;
}

bool TJPEGImage::DecodesQuickly() const {
  // A picture in one scan costs about what its pixels do; one in several scans, besides, about
  // 20 ns for each block of each scan, of which there may be limits::kPictureScans.
  if (static_cast<long long>(width_) * height_ > limits::kQuickPicturePixels) return false;
  return !multipleScans_ ||
         blocksPerPass_ * limits::kPictureScans <= limits::kQuickPictureScanBlocks;
}

QSize TJPEGImage::ScaledSize(int denominator) const {
  return QSize((width_ + denominator - 1) / denominator, (height_ + denominator - 1) / denominator);
}

int TJPEGImage::DenominatorFor(QSize shown) const {
  // Other fractions cost more than a whole decode, so only these three are worth taking.
  if (shown.isEmpty()) return 1;
  for (int denominator : {8, 4, 2}) {
    const QSize scaled = ScaledSize(denominator);
    if (scaled.width() >= shown.width() && scaled.height() >= shown.height()) return denominator;
  }
  return 1;
}

QImage TJPEGImage::Decode(int denominator, QImage reuse, std::stop_token stop) const {
  if (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8) {
    throw Error("対応していない縮小率です: 1/" + std::to_string(denominator));
  }
  Decompressor decompressor(bytes_, &stop);
  decompressor.ReadHeader();
  const QSize size = decompressor.Scale(denominator);

  // A buffer nobody else holds is written over in place: its pages are already mapped.
  QImage image;
  if (reuse.size() == size && reuse.format() == QImage::Format_RGB32 && reuse.isDetached()) {
    image = std::move(reuse);
  } else {
    reuse = QImage();
    image = QImage(size, QImage::Format_RGB32);
    if (image.isNull()) throw Error("画像のためのメモリーが足りません");
  }
  decompressor.Read(image);
  if (decompressor.IsCmyk()) CmykToRgb32(image, decompressor.Info().saw_Adobe_marker, stop);
  return image;
}
