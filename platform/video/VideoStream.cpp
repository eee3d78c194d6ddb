#include "platform/video/VideoStream.h"

#include <QMetaObject>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <optional>

#include "platform/Error.h"
#include "platform/net/UrlText.h"
#include "platform/video/EncodeJpeg.h"
#include "platform/video/VideoModule.h"
#include "platform/video/VideoModuleLoader.h"

bool TVideoStream::Handles(const std::string& url) {
  std::string scheme = url.substr(0, url.find(':'));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return url.find(':') != std::string::npos && (scheme == "rtsp" || scheme == "rtsps");
}

TVideoStream::TVideoStream(QObject* parent) : QObject(parent) {
  // A coarse timer may fire up to 5 % of its wait late: pictures of a burst are tens of
  // milliseconds apart.
  due_.setTimerType(Qt::PreciseTimer);
  due_.setSingleShot(true);
  connect(&due_, &QTimer::timeout, this, &TVideoStream::ShowWhenDue);
}

TVideoStream::~TVideoStream() {
  Close();
  // Each thread's destructor asks it to stop and waits: the session ends within its grace.
  ending_.clear();
}

namespace {

// Why the RTSP client cannot open url at all; empty when it can try.
std::string Unopenable(const std::string& url) {
  const QUrl parsed(QString::fromStdString(WithUserInfoAtsEncoded(url)));
  if (!TVideoStream::Handles(url) || !parsed.isValid() || parsed.host().isEmpty())
    return "URLにホスト名がありません: " + MaskUrlPassword(url);
  // The RTSP client speaks no TLS and checks no certificate: the password would go to whoever
  // answers.
  if (parsed.scheme().compare("rtsps", Qt::CaseInsensitive) == 0)
    return "rtsps:// には対応していません (証明書を確かめられません): " + MaskUrlPassword(url);
  return {};
}

}  // namespace

void TVideoStream::Open(const std::string& url) {
  const std::string refusal = OpenSession(url);
  if (!refusal.empty()) throw Error(refusal);
}

std::string TVideoStream::OpenSession(const std::string& url) {
  Close();
  url_ = url;
  Prune();
  const std::uint64_t id = ++id_;
  running_ = true;
  delivered_ = false;
  const std::string refusal = Unopenable(url);
  try {
    if (!refusal.empty()) throw Error(refusal);
    Start(id);
  } catch (const Error& error) {
    // Shown as the session's failure: "!" with the reason, as for a camera that cannot be reached.
    running_ = false;
    QMetaObject::invokeMethod(
        this, [this, id, reason = QString::fromStdString(error.what())] { Finish(id, reason); },
        Qt::QueuedConnection);
  }
  return refusal;
}

void TVideoStream::Start(std::uint64_t id) {
  shared_ = std::make_shared<SessionShared>();
  taken_.reset();
  shared_->shown = shown_;
  shared_->announce = [this, id] {
    QMetaObject::invokeMethod(
        this, [this, id] { Deliver(id); }, Qt::QueuedConnection);
  };
  // What the module says may quote the camera's URL, password and all.
  const std::string password = QUrl(QString::fromStdString(WithUserInfoAtsEncoded(url_)))
                                   .password(QUrl::FullyDecoded)
                                   .toStdString();
  shared_->finished = [this, id, password](const std::string& reason) {
    QMetaObject::invokeMethod(
        this,
        [this, id, reason = QString::fromStdString(MaskUrlPassword(reason, password))] {
          Finish(id, reason);
        },
        Qt::QueuedConnection);
  };
  thread_ = LoadVideoModule(VideoModuleFile()).Start(url_, shared_);
}

void TVideoStream::Refresh() {
  if (url_.empty()) throw Error("まだURLを開いていません");
  if (!running_) OpenSession(url_);
}

void TVideoStream::StopOverdue() {
  if (!running_) return;
  Close();
  const std::uint64_t id = id_;
  QMetaObject::invokeMethod(
      this, [this, id] { Finish(id, "時間切れ (更新間隔のうちに映像が届きませんでした)"); },
      Qt::QueuedConnection);
}

void TVideoStream::Close() {
  running_ = false;
  ++id_;  // whatever the old session still has on its way is dropped
  due_.stop();
  raised_ = false;
  if (!thread_) return;
  thread_->RequestStop();
  ending_.push_back(std::move(thread_));
  // The picture taken last stays available for a snapshot; only the session goes.
}

void TVideoStream::Prune() {
  std::erase_if(ending_, [](const std::unique_ptr<VideoSession>& t) { return t->Done(); });
}

void TVideoStream::SetShownSize(QSize size) {
  shown_ = size;
  if (!shared_) return;
  std::lock_guard lock(shared_->mutex);
  shared_->shown = size;
}

QImage TVideoStream::TakePicture() {
  if (!shared_) return {};
  std::optional<PacedPicture> taken;
  {
    std::lock_guard lock(shared_->mutex);
    taken = shared_->pictures.Take(std::chrono::steady_clock::now());
  }
  raised_ = false;
  // The next picture is looked at from the event loop, never from within its taker.
  if (running_) due_.start(0);
  if (!taken) return {};
  natural_ = taken->natural;
  taken_ = std::move(taken->frame);
  return std::move(taken->picture);
}

QSize TVideoStream::NaturalSize() const {
  return natural_;
}

void TVideoStream::Snapshot(std::function<void(QByteArray)> done) {
  std::shared_ptr<const VideoPicture> frame = taken_;
  snapshots_.Start([frame, done = std::move(done)](std::stop_token) -> TWorker::Delivery {
    QByteArray jpeg;
    try {
      if (frame) jpeg = EncodeJpeg(frame->ToImage());
    } catch (const Error&) {
      jpeg.clear();
    }
    return [done, jpeg] { done(jpeg); };
  });
}

void TVideoStream::Deliver(std::uint64_t id) {
  if (id != id_ || !shared_) return;
  ShowWhenDue();
}

void TVideoStream::ShowWhenDue() {
  if (!running_ || raised_ || !shared_) return;
  std::optional<std::chrono::steady_clock::time_point> due;
  {
    std::lock_guard lock(shared_->mutex);
    due = shared_->pictures.NextDue();
    // Seen empty: the session announces its next picture.
    if (!due) shared_->announced = false;
  }
  if (!due) return;
  const auto wait = *due - std::chrono::steady_clock::now();
  if (wait > std::chrono::steady_clock::duration{}) {
    due_.start(std::chrono::ceil<std::chrono::milliseconds>(wait));
    return;
  }
  raised_ = true;
  delivered_ = true;
  emit PictureReady();
}

void TVideoStream::Finish(std::uint64_t id, const QString& reason) {
  if (id != id_) return;
  running_ = false;
  Prune();
  emit Failed(reason);
}

#include "moc_VideoStream.cpp"
