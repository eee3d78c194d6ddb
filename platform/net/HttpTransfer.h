#pragma once

#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/NetworkPolicy.h"
#include "platform/net/PinnedKey.h"

// What the server answered, as far as a download needs it.
struct HttpHead {
  int status = 0;
  std::string contentType;
  std::string etag;
  std::string lastModified;
  std::int64_t contentLength = -1;  // -1 when not announced
};

// One GET over HTTP or HTTPS at a time, on the UI thread's event loop, under every rule of the
// program's network policy:
// - redirects are followed by hand, at most maxRedirects of them, and once a hop is https no
//   later hop may be anything else;
// - credentials in the URL's user info (Basic, Digest with MD5 or SHA-256) go with the requests
//   to that URL's own scheme, host and port only: never to a host a redirect leads to, never
//   with another transfer's requests;
// - the body is cut at maxBodyBytes (after any decompression), a stall and the overall time are
//   limited by our own timers (NetworkPolicy.h has the limits);
// - certificates are verified against the system's store, or, for a pinned host, against the
//   pin alone; TLS is set up only for https;
// - the proxy comes from the environment (lower-case names first, then upper-case);
// - stopping never waits for a name lookup or anything else.
// Failures come back as words for the user, with no password in them.
class HttpTransfer {
 public:
  struct Handlers {
    // Each piece of a 2xx answer's body, in order. Head() is set by the first piece. It may
    // stop the transfer.
    std::function<void(const char* bytes, std::size_t size)> onData;
    // Once per Start: empty when the exchange completed (whatever its status: see Head()),
    // otherwise why it did not, in words for the user. It may start another transfer on this
    // object, or delete it.
    std::function<void(const std::string& failure)> onDone;
  };

  HttpTransfer(const NetworkPolicy& policy, Handlers handlers);
  // Stops the transfer; no handler is called after.
  ~HttpTransfer();
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  // The "sha256//…" key a server at host and port must show instead of a certificate the system
  // trusts, or empty when it has none; asked for each https request. Anything that is no pin
  // (IsPublicKeyPin) counts as none.
  using PinLookup = std::function<std::string(const std::string& host, int port)>;
  void SetPins(PinLookup pins) { pins_ = std::move(pins); }

  // Starts a GET of url (http or https) with the extra request header lines, superseding the
  // one in flight without a word from it. Handlers are called later from the event loop, never
  // from inside this call.
  void Start(const std::string& url, const std::vector<std::string>& headers = {});
  // Ends the transfer in flight, if any, without a word from it; returns at once.
  void Stop();
  // Whether a transfer is in flight.
  bool Active() const { return active_; }
  // For the answer now being received: it is a live stream, bounded by its reader part by
  // part, so the size cap and the overall time limit no longer apply. The stall limit does.
  void TakeAsStream();

  // The last answer's head; valid in onData and onDone.
  const HttpHead& Head() const { return head_; }
  // In onDone after a failure: the server that failed because the system does not trust its
  // certificate's issuer (a certificate it signed itself, or one of an authority the system does
  // not know) while no key was pinned for it; empty for every other failure, including a
  // trusted certificate for another name, an expired one, or a pinned server's changed key.
  const TlsServer& Untrusted() const { return untrusted_; }

 private:
  struct Hop;
  struct Link;
  struct Budget;

  // Sets the handle up for the current hop and runs it.
  void RunHop();
  // curl has finished the current hop with result.
  void Finished(int result);
  // Ends the transfer with failure, from outside curl.
  void Fail(const std::string& failure);
  // Ends the transfer and tells onDone, after the current event.
  void Complete(const std::string& failure);
  // Whether a new answer's head breaks a limit; sets breach_.
  void CheckHead();
  void FillHead();
  void OnStall();
  // From inside curl: this turn has taken its share; the transfer goes on at the next.
  void PauseForTurn();
  void Resume();

  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self);

  NetworkPolicy policy_;
  Handlers handlers_;
  PinLookup pins_;
  std::unique_ptr<Hop> hop_;
  std::unique_ptr<Link> link_;
  std::unique_ptr<Budget> budget_;
  bool active_ = false;
  HttpHead head_;
  TlsServer untrusted_;
  bool headFilled_ = false;
  bool stream_ = false;
  std::int64_t received_ = 0;
  std::string breach_;  // a limit broken inside curl, reported when curl returns
  std::chrono::steady_clock::time_point lastActivity_;
  QTimer stall_;
  QTimer deadline_;
  std::unique_ptr<QObject> later_;  // context of queued completions; replaced to cancel them
};
