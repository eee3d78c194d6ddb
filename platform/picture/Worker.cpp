#include "platform/picture/Worker.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace {

// How much nicer the worker is than the thread that made it. Its jobs run while the window is
// resized and painted, which wait on the X server: on a machine with few cores, a worker of
// equal weight takes half the core the X server needs, and the window waits twice as long.
constexpr int kNicer = 10;
constexpr int kNicest = 19;

}  // namespace

TWorker::TWorker(QObject* parent)
    : QObject(parent), thread_([this](std::stop_token quit) { Run(quit); }) {}

TWorker::~TWorker() {
  {
    std::lock_guard lock(mutex_);
    current_.request_stop();
    next_ = nullptr;
  }
  thread_.request_stop();
  thread_.join();
}

void TWorker::Start(Job job) {
  const std::uint64_t ticket = ++ticket_;
  busy_ = true;
  std::lock_guard lock(mutex_);
  current_.request_stop();
  current_ = std::stop_source();
  next_ = [this, job = std::move(job), stop = current_.get_token(), ticket] {
    Delivery delivery;
    try {
      delivery = job(stop);
    } catch (...) {
      delivery = [] {};  // nothing to hand back, but the job is over
    }
    if (!delivery || stop.stop_requested()) return;
    QMetaObject::invokeMethod(
        this, [this, ticket, delivery] { Deliver(ticket, delivery); }, Qt::QueuedConnection);
  };
  wake_.notify_one();
}

void TWorker::Cancel() {
  ++ticket_;
  busy_ = false;
  std::lock_guard lock(mutex_);
  current_.request_stop();
  next_ = nullptr;
}

void TWorker::Deliver(std::uint64_t ticket, const Delivery& delivery) {
  if (ticket != ticket_) return;
  busy_ = false;
  delivery();
}

void TWorker::Run(std::stop_token quit) {
  const auto self = static_cast<id_t>(gettid());
  setpriority(PRIO_PROCESS, self, std::min(getpriority(PRIO_PROCESS, self) + kNicer, kNicest));
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      if (!wake_.wait(lock, quit, [this] { return next_ != nullptr; })) return;
      job = std::exchange(next_, nullptr);
    }
    job();
  }
}

#include "moc_Worker.cpp"
