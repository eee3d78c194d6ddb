/*
 * Measures the CPU cost of decoding a clip's first stream and scaling its pictures to half size,
 * as an average per picture. Packets are read one at a time and sent to the decoder, and after
 * each one a shared lambda scales and counts whatever pictures are ready. Opening the clip and the
 * decoder happens before the clock starts; reading, pacing, decoding and scaling fall inside it.
 */
#include "bench/rtsp/BareVideoDecode.h"

#include <stdexcept>
#include <thread>

#include "bench/CpuClock.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

double BareVideoDecodeMs(const QString& file, std::chrono::microseconds pace) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.toUtf8().constData(), nullptr, nullptr) < 0)
    throw std::runtime_error("cannot open " + file.toStdString());
  avformat_find_stream_info(format, nullptr);
  const AVCodecParameters* parameters = format->streams[0]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(decoder, parameters);
  // Has to be set before avcodec_open2, which sets up the decoder's threads.
  decoder->thread_count = 1;
  avcodec_open2(decoder, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* scaler = nullptr;
  std::vector<uint8_t> pixels;
  int pictures = 0;
  const double start = CpuMs();
  // A packet may yield no picture or several, as B-frames are held back for reordering, so this
  // loops until the decoder has none ready.
  auto drain = [&] {
    while (avcodec_receive_frame(decoder, frame) == 0) {
      const int width = frame->width / 2;
      const int height = frame->height / 2;
      // Returns the same scaler while size and format stay the same, and replaces it when they
      // change.
      scaler = sws_getCachedContext(scaler, frame->width, frame->height,
                                    AVPixelFormat(frame->format), width, height, AV_PIX_FMT_BGRA,
                                    SWS_BILINEAR, nullptr, nullptr, nullptr);
      pixels.resize(size_t(width) * height * 4);
      uint8_t* planes[4] = {pixels.data()};
      int strides[4] = {width * 4};
      sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
      ++pictures;
    }
  };
  while (true) {
    if (pace.count() > 0) std::this_thread::sleep_for(pace);
    if (av_read_frame(format, packet) < 0) break;
    avcodec_send_packet(decoder, packet);
    av_packet_unref(packet);
    drain();
  }
  // A null packet marks the end of the stream and makes the decoder release the pictures it still
  // holds; without it the last ones would go uncounted.
  avcodec_send_packet(decoder, nullptr);
  drain();
  const double spent = CpuMs() - start;
  sws_freeContext(scaler);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  // Checked after everything is freed, so the throw leaks nothing, and before the division.
  if (pictures == 0) throw std::runtime_error("no pictures in " + file.toStdString());
  return spent / pictures;
}
