#include "platform/video/RtspSession.h"

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/Error.h"
#include "platform/video/LibraryLog.h"
#include "platform/video/Scale.h"
#include "platform/video/VideoFrame.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace {

using Clock = std::chrono::steady_clock;

// The largest picture decoded: a 16-megapixel camera; a claim beyond it is refused before any
// picture memory is taken.
constexpr int64_t kMaxPixels = 4096LL * 4096;
// The most one picture's compressed bytes may grow to.
constexpr size_t kMaxPictureBytes = 16 * 1024 * 1024;
// Pictures in a row that the decoder rejects before the stream counts as undecodable.
constexpr int kMaxRejected = 30;
// A dead connection: nothing at all arrives for this long.
constexpr const char* kSocketTimeoutUs = "10000000";
// How long the TEARDOWN may take once the session has been asked to end.
constexpr auto kTeardownGrace = std::chrono::milliseconds(300);
// How far behind the best delay seen so far a picture may come and still be worth showing.
constexpr auto kLate = std::chrono::milliseconds(150);
// Late pictures are dropped, but one is shown at least this often.
constexpr auto kShowAtLeastEvery = std::chrono::seconds(1);
// Pictures late in a row after which the stream's clock is taken to have jumped (as when the
// camera's first sender report maps its timestamps anew) and their delay as the new normal.
constexpr int kLateInARowIsAJump = 10;

// Tells the library to give up a blocking call: when the session is asked to end, and once
// ending, when the TEARDOWN's grace is over.
struct Interrupt {
  std::stop_token stop;
  bool ending = false;
  Clock::time_point endBy;
};

int Interrupted(void* opaque) {
  const auto* interrupt = static_cast<const Interrupt*>(opaque);
  if (interrupt->ending) return Clock::now() > interrupt->endBy;
  return interrupt->stop.stop_requested();
}

// A library error code in words for the user.
std::string Reason(int code) {
  switch (code) {
    case AVERROR_HTTP_UNAUTHORIZED:
      return "認証に失敗しました (ユーザー名かパスワードが違います)";
    case AVERROR_HTTP_FORBIDDEN:
      return "アクセスが拒否されました (RTSP 403)";
    case AVERROR_HTTP_NOT_FOUND:
      return "見つかりません (RTSP 404)";
    case AVERROR_HTTP_BAD_REQUEST:
    case AVERROR_HTTP_OTHER_4XX:
      return "カメラが要求を受け付けません";
    case AVERROR_HTTP_SERVER_ERROR:
      return "カメラ側のエラーです (RTSP 5xx)";
    case AVERROR(ECONNREFUSED):
      return "接続できません";
    case AVERROR(ETIMEDOUT):
      return "時間切れ (カメラが応答しません)";
    case AVERROR(EIO):
    case AVERROR(ECONNRESET):
    case AVERROR(EPIPE):
      return "接続が途中で切れました";
    case AVERROR_EOF:
      return "配信が終わりました";
    case AVERROR_INVALIDDATA:
      return "RTSPの応答ではありません";
    case AVERROR_PROTOCOL_NOT_FOUND:
      return "この形式のURLには対応していません";
    default:
      break;
  }
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return std::string("受信できません (") + text + ")";
}

template <typename T, void (*Free)(T**)>
struct Owned {
  T* p = nullptr;
  ~Owned() { Free(&p); }
};

void FreeDictionary(AVDictionary** d) {
  av_dict_free(d);
}

class Session {
 public:
  Session(std::string url, SessionShared& shared, std::stop_token stop)
      : url_(std::move(url)), shared_(shared), stop_(stop) {
    interrupt_.stop = stop;
  }
  ~Session();

  // Plays until asked to stop (returns empty) or until the stream fails (returns why).
  std::string Run();

 private:
  void Open();
  // Decodes one picture's bytes and shows what comes out.
  void Decode(const uint8_t* data, size_t size, int64_t pts);
  void Show(const AVFrame& frame);
  // Whether a picture stamped pts comes too late to be worth scaling.
  bool Late(int64_t pts);

  std::string url_;
  SessionShared& shared_;
  std::stop_token stop_;
  Interrupt interrupt_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* decoder_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVPacket* picture_ = nullptr;
  AVFrame* frame_ = nullptr;
  FrameScaler scaler_;
  int stream_ = -1;
  bool wholeFrames_ = false;  // each packet is a whole picture (MJPEG)
  std::vector<uint8_t> gathered_;
  int64_t gatheredPts_ = AV_NOPTS_VALUE;
  int rejected_ = 0;
  double timeBase_ = 0;
  bool haveBest_ = false;
  Clock::duration bestDelay_{};  // the smallest arrival time less presentation time seen
  int lateInARow_ = 0;
  Clock::time_point lastShown_;
};

Session::~Session() {
  // The TEARDOWN goes out while closing, with a short grace even when stopping was asked for.
  interrupt_.ending = true;
  interrupt_.endBy = Clock::now() + kTeardownGrace;
  av_frame_free(&frame_);
  av_packet_free(&picture_);
  av_packet_free(&packet_);
  avcodec_free_context(&decoder_);
  avformat_close_input(&format_);
}

void Session::Open() {
  format_ = avformat_alloc_context();
  packet_ = av_packet_alloc();
  picture_ = av_packet_alloc();
  frame_ = av_frame_alloc();
  if (!format_ || !packet_ || !picture_ || !frame_) throw Error("メモリが足りません");
  format_->interrupt_callback = {Interrupted, &interrupt_};
  // Packets straight from the RTP depacketizer: the parser would cut a picture whose slices
  // carry parameter sets between them into several broken ones. Pictures are gathered here.
  format_->flags |= AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN | AVFMT_FLAG_NOBUFFER;
  Owned<AVDictionary, FreeDictionary> options;
  av_dict_set(&options.p, "rtsp_transport", "tcp", 0);
  av_dict_set(&options.p, "allowed_media_types", "video", 0);
  av_dict_set(&options.p, "timeout", kSocketTimeoutUs, 0);
  av_dict_set(&options.p, "reorder_queue_size", "0", 0);
  const AVInputFormat* rtsp = av_find_input_format("rtsp");
  const int opened = avformat_open_input(&format_, url_.c_str(), rtsp, &options.p);
  if (opened < 0) {
    format_ = nullptr;  // freed by the library on failure
    throw Error(Reason(opened));
  }

  stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (stream_ < 0) throw Error("映像がありません");
  for (unsigned i = 0; i < format_->nb_streams; ++i)
    if (int(i) != stream_) format_->streams[i]->discard = AVDISCARD_ALL;
  const AVStream& stream = *format_->streams[stream_];
  const AVCodecID codecId = stream.codecpar->codec_id;
  if (codecId != AV_CODEC_ID_H264 && codecId != AV_CODEC_ID_HEVC && codecId != AV_CODEC_ID_MJPEG)
    throw Error(std::string("対応していない映像形式です (") + avcodec_get_name(codecId) + ")");
  if (int64_t(stream.codecpar->width) * stream.codecpar->height > kMaxPixels)
    throw Error("映像が大きすぎます");
  wholeFrames_ = codecId == AV_CODEC_ID_MJPEG;
  timeBase_ = av_q2d(stream.time_base);

  const AVCodec* codec = avcodec_find_decoder(codecId);
  decoder_ = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!decoder_ || avcodec_parameters_to_context(decoder_, stream.codecpar) < 0)
    throw Error(std::string("対応していない映像形式です (") + avcodec_get_name(codecId) + ")");
  // One thread: no frame of delay for threading, and each picture comes out whole.
  decoder_->thread_count = 1;
  decoder_->flags |= AV_CODEC_FLAG_LOW_DELAY;
  // Nothing grey or smeared before the first key frame.
  decoder_->flags &= ~AV_CODEC_FLAG_OUTPUT_CORRUPT;
  decoder_->max_pixels = kMaxPixels;
  decoder_->pkt_timebase = stream.time_base;
  if (avcodec_open2(decoder_, codec, nullptr) < 0)
    throw Error(std::string("対応していない映像形式です (") + avcodec_get_name(codecId) + ")");
}

std::string Session::Run() {
  try {
    ForgetLoggedErrors();
    Open();
    while (!stop_.stop_requested()) {
      const int read = av_read_frame(format_, packet_);
      if (read < 0) {
        if (stop_.stop_requested()) return {};
        throw Error(Reason(read));
      }
      if (packet_->stream_index != stream_) {
        av_packet_unref(packet_);
        continue;
      }
      if (wholeFrames_) {
        Decode(packet_->data, size_t(packet_->size), packet_->pts);
      } else {
        // A picture is complete when the next one's first packet comes.
        if (!gathered_.empty() && packet_->pts != gatheredPts_) {
          Decode(gathered_.data(), gathered_.size(), gatheredPts_);
          gathered_.clear();
        }
        if (gathered_.size() + size_t(packet_->size) > kMaxPictureBytes)
          throw Error("映像が大きすぎます (1枚 16 MiB 超)");
        gathered_.insert(gathered_.end(), packet_->data, packet_->data + packet_->size);
        gatheredPts_ = packet_->pts;
      }
      av_packet_unref(packet_);
    }
    return {};
  } catch (const Error& error) {
    if (stop_.stop_requested()) return {};
    return error.what();
  } catch (const std::bad_alloc&) {
    return "メモリが足りません";
  }
}

void Session::Decode(const uint8_t* data, size_t size, int64_t pts) {
  if (av_new_packet(picture_, int(size)) < 0) throw std::bad_alloc();
  std::copy(data, data + size, picture_->data);
  picture_->pts = pts;
  picture_->flags |= AV_PKT_FLAG_KEY;
  const int sent = avcodec_send_packet(decoder_, picture_);
  av_packet_unref(picture_);
  bool shown = false;
  while (avcodec_receive_frame(decoder_, frame_) == 0) {
    Show(*frame_);
    av_frame_unref(frame_);
    shown = true;
  }
  if (shown) {
    rejected_ = 0;
    ForgetLoggedErrors();
    return;
  }
  if (sent >= 0 && FirstLoggedError().empty()) return;
  if (++rejected_ < kMaxRejected) return;
  const std::string detail = FirstLoggedError();
  throw Error("映像を復号できません" + (detail.empty() ? "" : " (" + detail + ")"));
}

bool Session::Late(int64_t pts) {
  const Clock::time_point now = Clock::now();
  if (pts == AV_NOPTS_VALUE || timeBase_ <= 0) return false;
  const auto presented = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(double(pts) * timeBase_));
  const Clock::duration delay = now.time_since_epoch() - presented;
  if (!haveBest_ || delay < bestDelay_) {
    bestDelay_ = delay;
    haveBest_ = true;
  }
  if (delay - bestDelay_ <= kLate) {
    lateInARow_ = 0;
    return false;
  }
  if (++lateInARow_ >= kLateInARowIsAJump) {
    bestDelay_ = delay;
    lateInARow_ = 0;
    return false;
  }
  return now - lastShown_ < kShowAtLeastEvery;
}

void Session::Show(const AVFrame& frame) {
  if (int64_t(frame.width) * frame.height > kMaxPixels) throw Error("映像が大きすぎます");
  const QSize natural(frame.width, frame.height);
  auto kept = std::make_shared<const VideoFrame>(frame);
  QSize shown;
  {
    std::lock_guard lock(shared_.mutex);
    shared_.natural = natural;
    shared_.frame = std::move(kept);
    shown = shared_.shown.isEmpty() ? natural : shared_.shown;
  }
  if (Late(frame.best_effort_timestamp)) return;
  QImage picture = scaler_.Scale(frame, shown, QImage::Format_RGB32);
  if (picture.isNull()) throw Error("映像の形式が読めません");
  lastShown_ = Clock::now();
  bool announce = false;
  {
    std::lock_guard lock(shared_.mutex);
    shared_.picture = std::move(picture);
    announce = !shared_.announced;
    shared_.announced = true;
  }
  if (announce) shared_.announce();
}

}  // namespace

SessionThread::SessionThread(std::string url, std::shared_ptr<SessionShared> shared)
    : shared_(std::move(shared)),
      thread_([url = std::move(url), shared = shared_](std::stop_token stop) {
        SilenceLibraryLog();
        std::string failure;
        {
          Session session(url, *shared, stop);
          failure = session.Run();
        }
        if (!failure.empty() && !stop.stop_requested()) shared->finished(failure);
        shared->done = true;
      }) {}
