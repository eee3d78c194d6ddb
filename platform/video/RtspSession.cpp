#include "platform/video/RtspSession.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/Error.h"
#include "platform/Limits.h"
#include "platform/video/DecoderMemory.h"
#include "platform/video/FramePacer.h"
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
  // Scales a decoded picture and queues it for its time.
  void Show(const AVFrame& frame);
  // A picture's presentation time on the stream's clock; none when it has no timestamp.
  std::optional<Clock::duration> Stamp(int64_t pts) const;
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
  FramePacer pacer_;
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

std::optional<Clock::duration> Session::Stamp(int64_t pts) const {
  if (pts == AV_NOPTS_VALUE) return std::nullopt;
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(double(pts) / clockRate_));
}

void Session::Show(const AVFrame& frame) {
  if (int64_t(frame.width) * frame.height > limits::kVideoFramePixels)
    throw Error("映像が大きすぎます");
  const QSize natural(frame.width, frame.height);
  QSize shown;
  {
    std::lock_guard lock(shared_.mutex);
    shown = shared_.shown.isEmpty() ? natural : shared_.shown;
  }
  PacedPicture paced{scaler_.Scale(frame, shown, QImage::Format_RGB32),
                     std::make_shared<const VideoFrame>(frame),
                     natural,
                     {}};
  if (paced.picture.isNull()) throw Error("映像の形式が読めません");
  // Timed from when it could first be shown: decoded and scaled. Its timestamp is the RTP
  // timestamp counted on from the stream's first picture.
  paced.due = pacer_.Due(Clock::now(), Stamp(frame.best_effort_timestamp));
  bool announce = false;
  {
    std::lock_guard lock(shared_.mutex);
    shared_.pictures.Push(std::move(paced));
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
