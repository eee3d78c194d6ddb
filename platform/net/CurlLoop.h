#pragma once

#include <curl/curl.h>

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

// One easy handle as the loop knows it, with what must live as long as curl may use it.
struct CurlLink {
  CURL* easy = nullptr;
  // Whoever drives the handle; null once it is given up, so that curl's callbacks still running
  // for it know to end it.
  void* owner = nullptr;
  // Hears the transfer's result, outside curl.
  std::function<void(CURLcode)> done;
  curl_slist* headers = nullptr;
  char errors[CURL_ERROR_SIZE] = {};
  bool running = false;  // added to the multi handle
};

// libcurl's multi interface driven by the UI thread's event loop: its sockets are watched by
// socket notifiers and its timeouts by one single-shot timer, so a transfer costs no thread of
// ours. Easy handles are lent to it and handed back; a handle may be given up from inside one of
// curl's own callbacks, and is then taken out once curl has returned.
class CurlLoop : public QObject {
  Q_OBJECT
 public:
  using Link = CurlLink;

  // The loop of this program, made on first use; null once the application is going away.
  static CurlLoop* Instance();

  // A new link with a fresh easy handle, owned by the loop.
  Link* NewLink();
  // Starts link's transfer as its options stand now.
  void Run(Link* link);
  // Ends link's transfer, if it runs, without a word to done; the handle stays for reuse.
  // Inside one of curl's callbacks this cannot be done: false, and nothing changed.
  bool Halt(Link* link);
  // Gives link up for good: halted and freed, at once or when curl has returned.
  void Release(Link* link);
  // Lets a link paused from one of its callbacks (curl_easy_pause, CURL_WRITEFUNC_PAUSE) go on:
  // what curl held back is delivered now, and the socket is read again on a later turn. False
  // when a callback refused what was delivered: the transfer then stands, for its owner to end.
  bool Resume(Link* link);
  // Whether the loop is inside a call into curl right now.
  bool InsideCurl() const { return depth_ > 0; }
  // Counts the loop's calls into curl, each a turn of the event loop of its own: a callback
  // tells by it what it has done within the current one.
  std::uint64_t Turn() const { return turn_; }

 private:
  struct Watch;

  CurlLoop();
  ~CurlLoop() override;
  static int OnSocket(CURL* easy, curl_socket_t socket, int what, void* loop, void* watch);
  static int OnTimer(CURLM* multi, long timeoutMs, void* loop);
  // Lets curl act on socket (or on its timeouts), then delivers what finished.
  void Act(curl_socket_t socket, int events);
  void DeliverFinished();
  void Free(Link* link);

  CURLM* multi_ = nullptr;
  QTimer timer_;
  int depth_ = 0;
  std::uint64_t turn_ = 0;
  std::vector<std::unique_ptr<Link>> links_;
  std::vector<Link*> orphans_;
  // By socket number: those curl watches now, and those it let go of, disabled, for reuse.
  std::unordered_map<curl_socket_t, std::unique_ptr<Watch>> watches_;
};
