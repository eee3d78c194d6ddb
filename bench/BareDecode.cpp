/*
 * Decodes JPEG bytes through libjpeg's own API and times a series of such decodes in thread CPU
 * time. libjpeg's fatal error callback must not return, so a jump buffer kept beside the error
 * manager brings control back to BareDecode, which frees the decoder and returns false.
 * PacedBareDecodeMs turns that false into an exception.
 */
#include "bench/BareDecode.h"

#include <QtGlobal>
#include <csetjmp>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "bench/CpuClock.h"

// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

namespace {

struct Trap {
  // Must stay the first member: info->err points here, and JumpBack casts that pointer to the
  // whole Trap.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void JumpBack(j_common_ptr info) {
  std::longjmp(reinterpret_cast<Trap*>(info->err)->jump, 1);
}

void StayQuiet(j_common_ptr) {}

}  // namespace

bool BareDecode(const QByteArray& jpeg, std::vector<unsigned char>& pixels, int denominator) {
  jpeg_decompress_struct info;
  Trap trap;
  info.err = jpeg_std_error(&trap.manager);
  trap.manager.error_exit = JumpBack;
  trap.manager.output_message = StayQuiet;
  if (setjmp(trap.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.constData()),
               static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&info, TRUE);
  // Set after the header, whose reading resets these fields to defaults, and before the start,
  // which fixes the output size: denominator 2 makes 1920 × 1080 come out as 960 × 540, with a
  // stride of 3840 bytes.
  info.scale_num = 1;
  info.scale_denom = static_cast<unsigned int>(denominator);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  info.out_color_space = JCS_EXT_BGRA;
#else
  info.out_color_space = JCS_EXT_ARGB;
#endif
  jpeg_start_decompress(&info);
  const size_t stride = size_t(info.output_width) * 4;
  pixels.resize(stride * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels.data() + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

double PacedBareDecodeMs(const std::vector<QByteArray>& frames, int denominator,
                         std::chrono::microseconds pace) {
  std::vector<unsigned char> pixels;
  // frames must not be empty, for front() here and for the division below.
  BareDecode(frames.front(), pixels, denominator);  // the buffer, not the caches
  const double start = CpuMs();
  for (const QByteArray& frame : frames) {
    std::this_thread::sleep_for(pace);
    if (!BareDecode(frame, pixels, denominator))
      throw std::runtime_error("libjpeg refused a frame");
  }
  return (CpuMs() - start) / double(frames.size());
}
