#include "platform/video/RtspSession.h"

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/Error.h"
#include "platform/Limits.h"
#include "platform/video/DecoderMemory.h"
#include "platform/video/LibraryLog.h"
#include "platform/video/RtpGatherer.h"
#include "platform/video/RtspClient.h"
#include "platform/video/Scale.h"
#include "platform/video/VideoFrame.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
}

namespace {

using Clock = std::chrono::steady_clock;

// Pictures in a row that the decoder rejects before the stream counts as undecodable.
constexpr int kMaxRejected = 30;
// How far behind the best delay seen so far a picture may come and still be worth showing.
constexpr auto kLate = std::chrono::milliseconds(150);
// Late pictures are dropped, but one is shown at least this often.
constexpr auto kShowAtLeastEvery = std::chrono::seconds(1);
// Pictures in a row late after which the stream's clock is taken to have jumped (as when the
// camera's first sender report maps its timestamps anew) and their delay as the new normal.
constexpr int kLateInARowIsAJump = 10;

AVCodecID CodecId(VideoCodec codec) {
  switch (codec) {
    case VideoCodec::kH264:
      return AV_CODEC_ID_H264;
    case VideoCodec::kH265:
      return AV_CODEC_ID_HEVC;
    case VideoCodec::kJpeg:
      return AV_CODEC_ID_MJPEG;
    case VideoCodec::kNone:
      break;
  }
  return AV_CODEC_ID_NONE;
}

class Session {
 public:
  Session(const std::string& url, SessionShared& shared, std::stop_token stop)
      : client_(url, stop), shared_(shared), stop_(stop) {}
  ~Session();

  // Plays until asked to stop (returns empty) or until the stream fails (returns why).
  std::string Run();

 private:
  void OpenDecoder(const VideoTrack& track);
  // Refuses a stream whose sequence parameter sets ask for more than the decoder may hold.
  void Judge(const AccessUnit& picture) const;
  // Decodes one picture's bytes and shows what comes out.
  void Decode(const AccessUnit& picture);
  void Show(const AVFrame& frame);
  // Whether a picture stamped pts comes too late to be worth scaling.
  bool Late(int64_t pts);
  // The RTP timestamp counted on from the stream's first, across its wrap.
  int64_t Pts(uint32_t timestamp);

  RtspClient client_;
  SessionShared& shared_;
  std::stop_token stop_;
  VideoCodec codec_ = VideoCodec::kNone;
  int clockRate_ = 90000;
  AVCodecContext* decoder_ = nullptr;
  AVPacket* picture_ = nullptr;
  AVFrame* frame_ = nullptr;
  FrameScaler scaler_;
  bool haveTimestamp_ = false;
  uint32_t lastTimestamp_ = 0;
  int64_t pts_ = 0;
  int rejected_ = 0;
  bool haveBest_ = false;
  Clock::duration bestDelay_{};  // the smallest arrival time less presentation time seen
  int lateInARow_ = 0;
  Clock::time_point lastShown_;
};

Session::~Session() {
  av_frame_free(&frame_);
  av_packet_free(&picture_);
  avcodec_free_context(&decoder_);
  // The client's TEARDOWN follows, within its grace.
}

void Session::OpenDecoder(const VideoTrack& track) {
  codec_ = track.codec;
  clockRate_ = track.clockRate;
  picture_ = av_packet_alloc();
  frame_ = av_frame_alloc();
  if (!picture_ || !frame_) throw Error("メモリが足りません");
  const AVCodecID codecId = CodecId(track.codec);
  const AVCodec* codec = avcodec_find_decoder(codecId);
  decoder_ = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!decoder_)
    throw Error(std::string("対応していない映像形式です (") + avcodec_get_name(codecId) + ")");
  // One thread: no frame of delay for threading, and each picture comes out whole.
  decoder_->thread_count = 1;
  decoder_->flags |= AV_CODEC_FLAG_LOW_DELAY;
  // Nothing grey or smeared before the first key frame.
  decoder_->flags &= ~AV_CODEC_FLAG_OUTPUT_CORRUPT;
  decoder_->max_pixels = limits::kVideoFramePixels;
  decoder_->pkt_timebase = AVRational{1, clockRate_};
  if (avcodec_open2(decoder_, codec, nullptr) < 0)
    throw Error(std::string("対応していない映像形式です (") + avcodec_get_name(codecId) + ")");
}

std::string Session::Run() {
  try {
    ForgetLoggedErrors();
    const VideoTrack track = client_.Play();
    OpenDecoder(track);
    RtpGatherer gatherer(track.codec, track.payloadType, limits::kVideoFrameBytes,
                         track.parameterSets);
    std::vector<AccessUnit> pictures;
    while (!stop_.stop_requested()) {
      const std::string& packet = client_.NextPacket();
      gatherer.Take(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), pictures);
      for (const AccessUnit& picture : pictures) {
        Judge(picture);
        Decode(picture);
      }
      pictures.clear();
    }
    return {};
  } catch (const StopRequested&) {
    return {};
  } catch (const Error& error) {
    if (stop_.stop_requested()) return {};
    return error.what();
  } catch (const std::bad_alloc&) {
    return "メモリが足りません";
  }
}

void Session::Judge(const AccessUnit& picture) const {
  for (const auto& unit : picture.sequenceParameterSets) {
    const std::optional<DecoderNeeds> needs = ReadDecoderNeeds(codec_, unit.data(), unit.size());
    if (!needs) continue;  // the decoder judges what cannot be read here
    const std::string refusal = DecoderRefusal(*needs);
    if (!refusal.empty()) throw Error(refusal);
  }
}

int64_t Session::Pts(uint32_t timestamp) {
  if (haveTimestamp_) pts_ += int32_t(timestamp - lastTimestamp_);
  haveTimestamp_ = true;
  lastTimestamp_ = timestamp;
  return pts_;
}

void Session::Decode(const AccessUnit& picture) {
  if (av_new_packet(picture_, int(picture.bytes.size())) < 0) throw std::bad_alloc();
  std::copy(picture.bytes.begin(), picture.bytes.end(), picture_->data);
  picture_->pts = Pts(picture.timestamp);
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
  if (pts == AV_NOPTS_VALUE) return false;
  const auto presented = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(double(pts) / clockRate_));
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
  if (int64_t(frame.width) * frame.height > limits::kVideoFramePixels)
    throw Error("映像が大きすぎます");
  const QSize natural(frame.width, frame.height);
  // The picture's place on the stream's own clock, from its RTP timestamp.
  const std::chrono::microseconds presented(frame.best_effort_timestamp == AV_NOPTS_VALUE
                                                ? 0
                                                : frame.best_effort_timestamp * 1'000'000 /
                                                      clockRate_);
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
    shared_.presented = presented;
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
