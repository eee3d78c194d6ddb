/*
 * Turns an image into JPEG bytes in memory through libjpeg. EncodeJpeg converts to packed RGB and
 * hands the rows to Compress. An encoder error jumps back into Compress, which returns false, and
 * EncodeJpeg then turns the library's message into an Error.
 */
#include "platform/video/EncodeJpeg.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "platform/Error.h"

namespace {

// Snapshots are kept, so they are saved at a quality that shows no blocks.
constexpr int kSnapshotQuality = 92;

// One libjpeg compressor. Plain data only: it lives across setjmp/longjmp.
struct Compressor {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  std::jmp_buf jump;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
};

// The cast from info to Compressor holds only while info is the first member. libjpeg's error_exit
// must not return, hence the jump.
[[noreturn]] void JumpBack(j_common_ptr info) {
  std::longjmp(reinterpret_cast<Compressor*>(info)->jump, 1);
}

// Compresses width x height RGB rows into compressor's buffer; false on an encoder error.
bool Compress(Compressor& compressor, const unsigned char* pixels, int width, int height,
              qsizetype stride) {
  jpeg_compress_struct& info = compressor.info;
  info.err = jpeg_std_error(&compressor.errors);
  compressor.errors.error_exit = JumpBack;
  // Set before jpeg_create_compress, which can itself fail and jump here.
  if (setjmp(compressor.jump)) return false;
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &compressor.buffer, &compressor.size);
  info.image_width = JDIMENSION(width);
  info.image_height = JDIMENSION(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // Reads in_color_space, so that comes first; it also resets the quality, so jpeg_set_quality
  // comes after.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, kSnapshotQuality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // Rows are stride bytes apart, not width * 3: QImage pads them to 4 bytes, so 5 pixels take 15
    // bytes but row 2 starts at byte 32. jpeg_write_scanlines advances next_scanline.
    JSAMPROW row = const_cast<JSAMPROW>(pixels + stride * qsizetype(info.next_scanline));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  return true;
}

}  // namespace

QByteArray EncodeJpeg(const QImage& image) {
  if (image.isNull()) return {};
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  Compressor compressor{};
  if (!Compress(compressor, rgb.constBits(), rgb.width(), rgb.height(), rgb.bytesPerLine())) {
    char message[JMSG_LENGTH_MAX] = {};
    (*compressor.errors.format_message)(reinterpret_cast<j_common_ptr>(&compressor.info), message);
    jpeg_destroy_compress(&compressor.info);
    std::free(compressor.buffer);
    throw Error(std::string("JPEG に書き出せません: ") + message);
  }
  QByteArray bytes(reinterpret_cast<const char*>(compressor.buffer), qsizetype(compressor.size));
  jpeg_destroy_compress(&compressor.info);
  std::free(compressor.buffer);
  return bytes;
}
