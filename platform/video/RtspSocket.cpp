/*
 * Carries a TCP connection on a non-blocking descriptor. Send and Receive try the system call
 * first and turn to Wait only when it cannot proceed; Wait polls the connection together with an
 * eventfd that the stop callback writes to. Connect hands the name lookup to a detached thread,
 * then tries the addresses found one after another. Deadlines are absolute times, so retries and
 * partial transfers do not extend them.
 */
#include "platform/video/RtspSocket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Error.h"
#include "platform/Limits.h"
#include "platform/video/RtspReasons.h"

namespace {

const char* const kRefused = "接続できません";
const char* const kBroken = "接続が途中で切れました";

// A name lookup's answer, shared between the thread that waits for it and the one that makes
// it, which may outlive the wait.
struct Lookup {
  std::mutex mutex;
  // The _any variant is needed because only it can wait with a stop_token.
  std::condition_variable_any answered;
  bool done = false;
  int error = 0;
  addrinfo* result = nullptr;
  // Runs when the last holder lets go, waiter or lookup thread, so the address list is freed once
  // even if the wait was given up.
  ~Lookup() {
    if (result) freeaddrinfo(result);
  }
};

std::shared_ptr<Lookup> StartLookup(const std::string& host, int port) {
  auto lookup = std::make_shared<Lookup>();
  // Captures copies, since the thread may outlive the caller's strings.
  std::thread([lookup, host, service = std::to_string(port)] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* result = nullptr;
    // Called before the mutex is taken, so a slow lookup does not keep the waiter from timing out
    // or stopping.
    const int error = getaddrinfo(host.c_str(), service.c_str(), &hints, &result);
    std::lock_guard lock(lookup->mutex);
    lookup->done = true;
    lookup->error = error;
    lookup->result = result;
    lookup->answered.notify_all();
  }).detach();
  return lookup;
}

std::string ErrorText(int error) {
  switch (error) {
    case ECONNREFUSED:
    case ENETUNREACH:
    case EHOSTUNREACH:
      return kRefused;
    case ETIMEDOUT:
      return kRtspTimedOut;
    default:
      return std::string(kBroken) + " (" + std::strerror(error) + ")";
  }
}

}  // namespace

RtspSocket::RtspSocket(std::stop_token stop)
    : stop_(stop), wake_{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)}, onStop_(stop, [this] {
        const std::uint64_t one = 1;
        // If a stop was already requested, this runs during construction, before the body below
        // has checked the descriptor.
        if (wake_.fd >= 0) (void)!write(wake_.fd, &one, sizeof one);
      }) {
  if (wake_.fd < 0)
    throw Error("接続の準備ができません (" + std::string(std::strerror(errno)) + ")");
}

RtspSocket::~RtspSocket() {
  Close();
}

RtspSocket::Descriptor::~Descriptor() {
  if (fd >= 0) ::close(fd);
}

void RtspSocket::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Returns true for any event, errors and hang-ups included; the caller's next system call finds
// out which. An interrupted poll goes round again with the time that is left.
bool RtspSocket::Wait(short events, Clock::time_point deadline) {
  for (;;) {
    if (!ignoreStop_ && stop_.stop_requested()) throw StopRequested{};
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd fds[2] = {{fd_, events, 0}, {wake_.fd, POLLIN, 0}};
    // left is rounded down, so one millisecond is added to avoid waking just short of the
    // deadline. Longer waits go in slices: 90 s left polls for 60 s, then for the rest. Once stops
    // are ignored the eventfd is left out, as it stays readable and would end each poll at once.
    const int ready = poll(fds, ignoreStop_ ? 1 : 2, int(std::min<long long>(left + 1, 60'000)));
    if (ready < 0 && errno != EINTR) throw Error(ErrorText(errno));
    if (ready > 0 && fds[0].revents) return true;
  }
}

void RtspSocket::Connect(const std::string& host, int port) {
  Close();
  const auto lookup = StartLookup(host, port);
  {
    std::unique_lock lock(lookup->mutex);
    const bool answered = lookup->answered.wait_until(
        lock, stop_, Clock::now() + limits::kVideoSilence, [&] { return lookup->done; });
    if (!answered) {
      if (stop_.stop_requested()) throw StopRequested{};
      throw Error("時間切れ (カメラの名前を引けません: " + host + ")");
    }
  }
  // Read without the lock: the lookup thread writes nothing more once done is set.
  if (lookup->error != 0)
    throw Error("カメラの名前を引けません (" + host + ": " + gai_strerror(lookup->error) + ")");
  std::string failure = kRefused;
  // One deadline covers all the addresses together, separate from the lookup's.
  const Clock::time_point deadline = Clock::now() + limits::kVideoSilence;
  for (const addrinfo* address = lookup->result; address; address = address->ai_next) {
    fd_ = socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                 address->ai_protocol);
    if (fd_ < 0) continue;
    if (::connect(fd_, address->ai_addr, address->ai_addrlen) == 0 ||
        (errno == EINPROGRESS && Wait(POLLOUT, deadline))) {
      // Becoming writable only means that the attempt has ended; SO_ERROR tells whether it
      // succeeded.
      int error = 0;
      socklen_t length = sizeof error;
      getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
      if (error == 0) {
        const int on = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return;
      }
      failure = ErrorText(error);
    } else if (errno != EINPROGRESS) {
      failure = ErrorText(errno);
    } else {
      failure = kRtspTimedOut;
    }
    Close();
  }
  // Carries the reason of the last address that got a socket, or kRefused when none did.
  throw Error(failure);
}

void RtspSocket::Send(std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    if (fd_ < 0) throw Error(kBroken);
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE,
    // which would by default end the process.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(std::size_t(sent));
      continue;
    }
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
      throw Error(ErrorText(errno));
    if (!Wait(POLLOUT, deadline)) throw Error(kRtspTimedOut);
  }
}

std::size_t RtspSocket::Receive(char* buffer, std::size_t size, Clock::time_point deadline) {
  for (;;) {
    if (fd_ < 0) throw Error(kBroken);
    // Reading comes before waiting, so bytes already here are returned even when the deadline has
    // passed. size must be above zero, because a result of 0 is taken as the camera closing.
    const ssize_t received = ::recv(fd_, buffer, size, 0);
    if (received > 0) return std::size_t(received);
    if (received == 0) throw ConnectionClosed();
    if (errno == ECONNRESET || errno == EPIPE) throw Error(kBroken);
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) throw Error(ErrorText(errno));
    if (!Wait(POLLIN, deadline)) return 0;
  }
}
