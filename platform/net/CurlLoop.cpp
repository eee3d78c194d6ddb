#include "platform/net/CurlLoop.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <utility>

namespace {

CurlLoop* instance = nullptr;
bool gone = false;

}  // namespace

// The notifiers of one socket number. When curl lets go of the socket they are only disabled
// (that may happen while one of them is emitting), and they serve the next socket that gets the
// number: a camera refreshed over a kept-alive connection gets the same socket back each time.
struct CurlLoop::Watch {
  QSocketNotifier read;
  QSocketNotifier write;
  Watch(curl_socket_t socket, CurlLoop* loop)
      : read(socket, QSocketNotifier::Read), write(socket, QSocketNotifier::Write) {
    for (QSocketNotifier* notifier : {&read, &write}) notifier->setEnabled(false);
    QObject::connect(&read, &QSocketNotifier::activated, loop,
                     [loop, socket] { loop->Act(socket, CURL_CSELECT_IN); });
    QObject::connect(&write, &QSocketNotifier::activated, loop,
                     [loop, socket] { loop->Act(socket, CURL_CSELECT_OUT); });
  }
};

CurlLoop* CurlLoop::Instance() {
  if (instance || gone) return instance;
  instance = new CurlLoop();
  // Before the application's own teardown, while the event loop's machinery still stands.
  qAddPostRoutine([] {
    gone = true;
    delete std::exchange(instance, nullptr);
  });
  return instance;
}

CurlLoop::CurlLoop() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  multi_ = curl_multi_init();
  curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlLoop::OnSocket);
  curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlLoop::OnTimer);
  curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] { Act(CURL_SOCKET_TIMEOUT, 0); });
}

CurlLoop::~CurlLoop() {
  while (!links_.empty()) Free(links_.back().get());
  curl_multi_cleanup(multi_);
  curl_global_cleanup();
  watches_.clear();
}

CurlLoop::Link* CurlLoop::NewLink() {
  links_.push_back(std::make_unique<Link>());
  Link* link = links_.back().get();
  link->easy = curl_easy_init();
  curl_easy_setopt(link->easy, CURLOPT_PRIVATE, link);
  return link;
}

void CurlLoop::Run(Link* link) {
  link->running = true;
  curl_multi_add_handle(multi_, link->easy);
}

bool CurlLoop::Halt(Link* link) {
  if (!link->running) return true;
  if (InsideCurl()) return false;
  link->running = false;
  curl_multi_remove_handle(multi_, link->easy);
  return true;
}

void CurlLoop::Release(Link* link) {
  link->done = nullptr;
  link->owner = nullptr;
  if (Halt(link)) {
    Free(link);
    return;
  }
  orphans_.push_back(link);
}

void CurlLoop::Free(Link* link) {
  if (link->running) curl_multi_remove_handle(multi_, link->easy);
  curl_easy_cleanup(link->easy);
  curl_slist_free_all(link->headers);
  const auto owned = std::find_if(links_.begin(), links_.end(), [link](const auto& candidate) {
    return candidate.get() == link;
  });
  links_.erase(owned);
}

int CurlLoop::OnSocket(CURL*, curl_socket_t socket, int what, void* loop, void* watchPointer) {
  auto* self = static_cast<CurlLoop*>(loop);
  auto* watch = static_cast<Watch*>(watchPointer);
  if (what == CURL_POLL_REMOVE) {
    if (!watch) return 0;
    curl_multi_assign(self->multi_, socket, nullptr);
    for (QSocketNotifier* notifier : {&watch->read, &watch->write}) notifier->setEnabled(false);
    return 0;
  }
  if (!watch) {
    std::unique_ptr<Watch>& kept = self->watches_[socket];
    if (!kept) kept = std::make_unique<Watch>(socket, self);
    watch = kept.get();
    curl_multi_assign(self->multi_, socket, watch);
  }
  // Each notifier changes only when it must: enabling one registers it with the event loop.
  const bool read = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
  const bool write = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
  if (watch->read.isEnabled() != read) watch->read.setEnabled(read);
  if (watch->write.isEnabled() != write) watch->write.setEnabled(write);
  return 0;
}

int CurlLoop::OnTimer(CURLM*, long timeoutMs, void* loop) {
  auto* self = static_cast<CurlLoop*>(loop);
  // Never acts from inside curl: a zero timeout runs on the event loop's next turn.
  if (timeoutMs < 0) {
    self->timer_.stop();
  } else {
    self->timer_.start(static_cast<int>(std::min<long>(timeoutMs, 24L * 3600 * 1000)));
  }
  return 0;
}

bool CurlLoop::Resume(Link* link) {
  if (!link->running) return true;
  ++turn_;
  ++depth_;
  const CURLcode result = curl_easy_pause(link->easy, CURLPAUSE_CONT);
  --depth_;
  for (Link* orphan : std::exchange(orphans_, {})) Free(orphan);
  DeliverFinished();
  return result == CURLE_OK;
}

void CurlLoop::Act(curl_socket_t socket, int events) {
  int running = 0;
  ++turn_;
  ++depth_;
  curl_multi_socket_action(multi_, socket, events, &running);
  --depth_;
  for (Link* orphan : std::exchange(orphans_, {})) Free(orphan);
  DeliverFinished();
}

void CurlLoop::DeliverFinished() {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    CURL* easy = message->easy_handle;
    const CURLcode result = message->data.result;
    Link* link = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &link);
    // Out of the multi handle first: done may start the same handle again, or give it up.
    link->running = false;
    curl_multi_remove_handle(multi_, easy);
    // A copy: done may free the link.
    if (const auto done = link->done) done(result);
  }
}

#include "moc_CurlLoop.cpp"
