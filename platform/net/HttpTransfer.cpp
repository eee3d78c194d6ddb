#include "platform/net/HttpTransfer.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <QMetaObject>
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "platform/AsciiText.h"
#include "platform/net/CurlLoop.h"
#include "platform/net/ProxyEnvironment.h"
#include "platform/net/TransferFailure.h"
#include "platform/net/UrlText.h"

// Named, not anonymous: HttpTransfer::Hop, a member of a class every file can see, holds them.
namespace http_transfer {

// Where a URL leads, as far as credentials and pins are concerned.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const Origin&) const = default;
};

// A URL taken apart: what curl is given (never with user info: credentials go their own way),
// its origin, and the user info it carried.
struct ParsedUrl {
  std::string bare;
  Origin origin;
  std::string user;
  std::string password;
};

}  // namespace http_transfer

using http_transfer::Origin;
using http_transfer::ParsedUrl;

namespace {

constexpr long kReceiveBufferBytes = 512 * 1024;
// Pieces of a body taken in one turn of the event loop; past them curl holds the rest back and
// hands it over in large pieces on the next, so that tiny chunks cost no more than large ones.
constexpr int kMaxPiecesPerTurn = 1024;
// Sent as Qt's network stack sent it, for cameras that look at it.
const char* const kUserAgent = "Mozilla/5.0";
const char* const kInsecureRedirect = "安全でないリダイレクトです";

std::string Part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || !text) return {};
  std::string value = text;
  curl_free(text);
  return value;
}

// text parsed as an absolute http or https URL, its user info ending at its last "@" before the
// host (UserInfoEnd); false when it is none.
bool Parse(const std::string& text, ParsedUrl& parsed) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (curl_url_set(url.get(), CURLUPART_URL, WithUserInfoAtsEncoded(text).c_str(), 0) !=
      CURLUE_OK) {
    return false;
  }
  parsed.origin = {AsciiLower(Part(url.get(), CURLUPART_SCHEME)),
                   AsciiLower(Part(url.get(), CURLUPART_HOST)),
                   Part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT)};
  if (parsed.origin.scheme != "http" && parsed.origin.scheme != "https") return false;
  parsed.user = Part(url.get(), CURLUPART_USER, CURLU_URLDECODE);
  parsed.password = Part(url.get(), CURLUPART_PASSWORD, CURLU_URLDECODE);
  for (CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS}) {
    curl_url_set(url.get(), part, nullptr, 0);
  }
  parsed.bare = Part(url.get(), CURLUPART_URL);
  return !parsed.bare.empty();
}

bool IsFollowed(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The value of a header line named name (compared without regard to case), or empty.
bool HeaderValue(const char* line, std::size_t size, const char* name, std::string& value) {
  const std::size_t length = std::strlen(name);
  if (size <= length || line[length] != ':') return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return false;
  }
  std::size_t begin = length + 1;
  std::size_t end = size;
  while (begin < end && std::isspace(static_cast<unsigned char>(line[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(line[end - 1]))) --end;
  value.assign(line + begin, end - begin);
  return true;
}

// Whether OpenSSL's verdict on a certificate says only that the system knows no authority that
// vouches for it; a certificate it knows to be bad in any other way is never offered for trust.
bool IsUnknownIssuer(long verdict) {
  switch (verdict) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return true;
    default:
      return false;
  }
}

std::string HeaderOf(CURL* easy, const char* name) {
  curl_header* header = nullptr;
  if (curl_easy_header(easy, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK) return {};
  return header->value;
}

}  // namespace

// What one Start is about: the URL it was given, the hop it has come to and the credentials
// and pin that belong to the first.
struct HttpTransfer::Hop {
  ParsedUrl start;
  ParsedUrl now;
  std::vector<std::string> headers;
  int redirects = 0;
  bool secure = false;  // some hop was https: no later one may be less
  bool viaProxy = false;
  bool pinned = false;           // this hop's server is trusted by its pin
  std::int64_t announced = -1;   // the current answer's Content-Length
  std::string encoding;          // the current answer's Content-Encoding
  std::int64_t headerBytes = 0;  // of every answer to this hop's request, trailers included
  int answers = 0;               // to the request of this hop, challenges included
  int answerStatus = 0;          // the current answer's
};

struct HttpTransfer::Link {
  CurlLink* curl = nullptr;
  Origin last;  // of the handle's last request
};

// What the current turn of the event loop has taken from the server, and what came without a
// byte of body.
struct HttpTransfer::Budget {
  std::uint64_t turn = 0;
  std::int64_t bytes = 0;
  int pieces = 0;
  std::int64_t framing = 0;  // read since the last piece of body or header line
  bool paused = false;

  // Starts the counts afresh when the loop has come round since.
  void In(std::uint64_t now) {
    if (now == turn) return;
    turn = now;
    bytes = 0;
    pieces = 0;
  }

  // curl's debug callback: the only one that sees each read of a body as it came.
  static int OnRead(CURL* easy, curl_infotype type, char* data, std::size_t size, void* link);
};

HttpTransfer::HttpTransfer(const NetworkPolicy& policy, Handlers handlers)
    : policy_(policy),
      handlers_(std::move(handlers)),
      link_(std::make_unique<Link>()),
      budget_(std::make_unique<Budget>()),
      later_(std::make_unique<QObject>()) {
  stall_.setSingleShot(true);
  deadline_.setSingleShot(true);
  QObject::connect(&stall_, &QTimer::timeout, [this] { OnStall(); });
  QObject::connect(&deadline_, &QTimer::timeout, [this] { Fail(policy_.LateReason()); });
}

HttpTransfer::~HttpTransfer() {
  Stop();
  if (link_->curl) {
    if (CurlLoop* loop = CurlLoop::Instance()) loop->Release(link_->curl);
  }
}

void HttpTransfer::Start(const std::string& url, const std::vector<std::string>& headers) {
  Stop();
  hop_ = std::make_unique<Hop>();
  hop_->headers = headers;
  active_ = true;
  head_ = {};
  untrusted_ = {};
  headFilled_ = false;
  lastActivity_ = std::chrono::steady_clock::now();
  stall_.start(policy_.stallLimit);
  deadline_.start(policy_.timeLimit);
  if (!Parse(url, hop_->start) || !CurlLoop::Instance()) {
    QMetaObject::invokeMethod(
        later_.get(), [this] { Complete("開けないURLです (http、https のみ)"); },
        Qt::QueuedConnection);
    return;
  }
  hop_->now = hop_->start;
  RunHop();
}

void HttpTransfer::Stop() {
  // Completions already queued for the superseded transfer go with their context.
  if (active_) later_ = std::make_unique<QObject>();
  active_ = false;
  budget_->paused = false;
  stall_.stop();
  deadline_.stop();
  CurlLoop* loop = CurlLoop::Instance();
  if (!link_->curl || !loop || loop->Halt(link_->curl)) return;
  // Inside one of curl's callbacks: the handle is given up, and the next Start takes a new one.
  loop->Release(std::exchange(link_->curl, nullptr));
}

void HttpTransfer::TakeAsStream() {
  stream_ = true;
  deadline_.stop();
}

void HttpTransfer::RunHop() {
  CurlLoop* loop = CurlLoop::Instance();
  if (!link_->curl) link_->curl = loop->NewLink();
  CurlLink* link = link_->curl;
  link->owner = this;
  link->done = [this](CURLcode result) { Finished(result); };
  CURL* easy = link->easy;
  const ParsedUrl& now = hop_->now;
  // The handle keeps what it learnt of a server's authentication (its scheme, a Digest nonce)
  // and would answer another server with it; only the server it came from may see it again.
  // Every option is set again below; connections stay in the loop's pool.
  if (link_->last != now.origin) {
    curl_easy_reset(easy);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, link);
    link_->last = now.origin;
  }
  const bool home = now.origin == hop_->start.origin;
  hop_->secure = hop_->secure || now.origin.scheme == "https";
  hop_->announced = -1;
  hop_->encoding.clear();
  hop_->headerBytes = 0;
  hop_->answers = 0;
  *budget_ = {};
  head_ = {};
  headFilled_ = false;
  breach_.clear();
  received_ = 0;
  stream_ = false;
  link->errors[0] = '\0';

  curl_easy_setopt(easy, CURLOPT_URL, now.bare.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // A stop during a name lookup must not wait for the lookup's thread.
  curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
  // No camera needs compression, and inflating on the UI thread would hold it: identity is asked
  // for, and a body encoded all the same is refused in OnBody, never decoded.
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, nullptr);
  curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, link->errors);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpTransfer::OnHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, link);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpTransfer::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, link);
  // Only the debug callback sees the body's bytes as they come off the socket, chunk framing
  // included: curl reads on for as long as the socket has more, unless paused.
  curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &HttpTransfer::Budget::OnRead);
  curl_easy_setopt(easy, CURLOPT_DEBUGDATA, link);
  curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);

  curl_slist* headers = curl_slist_append(nullptr, "Accept-Encoding: identity");
  for (const std::string& line : hop_->headers) headers = curl_slist_append(headers, line.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_slist_free_all(std::exchange(link->headers, headers));

  // The URL's own credentials, for its own origin only; every other request goes without.
  const bool credentials = home && !hop_->start.user.empty();
  curl_easy_setopt(easy, CURLOPT_USERNAME, credentials ? hop_->start.user.c_str() : nullptr);
  curl_easy_setopt(easy, CURLOPT_PASSWORD, credentials ? hop_->start.password.c_str() : nullptr);
  curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_BASIC | CURLAUTH_DIGEST);

  // A pinned server is trusted by its key alone; any other by the system's store.
  std::string pin = now.origin.scheme == "https" && pins_
                        ? pins_(now.origin.host, std::stoi(now.origin.port))
                        : std::string();
  if (!IsPublicKeyPin(pin)) pin.clear();
  hop_->pinned = !pin.empty();
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, pin.empty() ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, pin.empty() ? 2L : 0L);
  curl_easy_setopt(easy, CURLOPT_PINNEDPUBLICKEY, pin.empty() ? nullptr : pin.c_str());

  const std::string proxy = ProxyFromEnvironment(now.origin.scheme);
  const std::string noProxy = NoProxyFromEnvironment();
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxy.empty() ? nullptr : noProxy.c_str());
  hop_->viaProxy = !proxy.empty();

  loop->Run(link);
}

void HttpTransfer::Finished(int code) {
  const auto result = static_cast<CURLcode>(code);
  CURL* easy = link_->curl->easy;
  if (!breach_.empty()) {
    Complete(breach_);
    return;
  }
  if (result != CURLE_OK) {
    long verdict = X509_V_OK;
    curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verdict);
    if (result == CURLE_PEER_FAILED_VERIFICATION && !hop_->pinned && IsUnknownIssuer(verdict)) {
      untrusted_ = {hop_->now.origin.host, std::stoi(hop_->now.origin.port)};
    }
    Complete(MaskUrlPassword(TransferFailure(result, link_->curl->errors, hop_->viaProxy),
                             hop_->start.password));
    return;
  }
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  const char* location = nullptr;
  curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
  if (IsFollowed(status) && location && *location) {
    if (++hop_->redirects > policy_.maxRedirects) {
      Complete("リダイレクトが多すぎます");
      return;
    }
    ParsedUrl next;
    if (!Parse(location, next) || (hop_->secure && next.origin.scheme != "https")) {
      Complete(kInsecureRedirect);
      return;
    }
    hop_->now = next;
    lastActivity_ = std::chrono::steady_clock::now();
    RunHop();
    return;
  }
  FillHead();
  Complete({});
}

void HttpTransfer::Fail(const std::string& failure) {
  if (!active_) return;
  Stop();
  if (const auto onDone = handlers_.onDone) onDone(failure);
}

void HttpTransfer::Complete(const std::string& failure) {
  active_ = false;
  stall_.stop();
  deadline_.stop();
  // A copy: the handler may start another transfer on this object, or delete it.
  if (const auto onDone = handlers_.onDone) onDone(failure);
}

void HttpTransfer::PauseForTurn() {
  budget_->paused = true;
  QTimer::singleShot(0, later_.get(), [this] { Resume(); });
}

void HttpTransfer::Resume() {
  if (!active_ || !budget_->paused || !link_->curl) return;
  budget_->paused = false;
  if (!breach_.empty()) {
    Fail(breach_);
    return;
  }
  const bool taken = CurlLoop::Instance()->Resume(link_->curl);
  // A limit broken by what curl held back leaves the transfer to us: curl only says it failed.
  if (!taken && active_) Fail(breach_.empty() ? "受信できません" : breach_);
}

void HttpTransfer::OnStall() {
  const auto idle = std::chrono::steady_clock::now() - lastActivity_;
  if (idle < policy_.stallLimit) {
    stall_.start(std::chrono::duration_cast<std::chrono::milliseconds>(policy_.stallLimit - idle) +
                 std::chrono::milliseconds(1));
    return;
  }
  Fail(policy_.StallReason());
}

void HttpTransfer::FillHead() {
  if (headFilled_) return;
  headFilled_ = true;
  CURL* easy = link_->curl->easy;
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  head_.status = static_cast<int>(status);
  const char* type = nullptr;
  curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
  head_.contentType = type ? type : "";
  head_.contentLength = hop_->announced;
  head_.etag = HeaderOf(easy, "ETag");
  head_.lastModified = HeaderOf(easy, "Last-Modified");
}

std::size_t HttpTransfer::OnHeader(char* data, std::size_t size, std::size_t count, void* link) {
  auto* self = static_cast<HttpTransfer*>(static_cast<CurlLink*>(link)->owner);
  const std::size_t bytes = size * count;
  if (!self) return 0;
  self->lastActivity_ = std::chrono::steady_clock::now();
  Hop& hop = *self->hop_;
  // Trailers too come here; curl keeps them without a limit of its own.
  hop.headerBytes += static_cast<std::int64_t>(bytes);
  self->budget_->framing = 0;
  if (hop.headerBytes > self->policy_.maxHeaderBytes) {
    self->breach_ = self->policy_.TooManyHeadersReason();
    return 0;
  }
  if (bytes >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
    // A new answer (after a 1xx or an authentication round): its own count and head.
    hop.announced = -1;
    hop.encoding.clear();
    self->received_ = 0;
    self->headFilled_ = false;
    ++hop.answers;
    const char* space = static_cast<const char*>(std::memchr(data, ' ', bytes));
    hop.answerStatus = space ? std::atoi(space + 1) : 0;
    return bytes;
  }
  if ((bytes == 2 && data[0] == '\r') || (bytes == 1 && data[0] == '\n')) {
    // curl answers each challenge by sending the request again, and again for each nonce the
    // server flags as stale; only the count of answers tells a server that does so for ever.
    if (hop.answerStatus == 401 && hop.answers >= self->policy_.maxSendsPerRequest) {
      self->breach_ = self->policy_.RenewedNonceReason();
      return 0;
    }
    return bytes;
  }
  std::string value;
  if (HeaderValue(data, bytes, "content-encoding", value)) hop.encoding = AsciiLower(value);
  if (HeaderValue(data, bytes, "content-length", value)) {
    char* end = nullptr;
    const long long length = std::strtoll(value.c_str(), &end, 10);
    if (end != value.c_str() && *end == '\0' && length >= 0) hop.announced = length;
  }
  if (!self->stream_ && self->policy_.TooLarge(hop.announced)) {
    self->breach_ = self->policy_.TooLargeReason();
    return 0;
  }
  return bytes;
}

std::size_t HttpTransfer::OnBody(char* data, std::size_t size, std::size_t count, void* link) {
  auto* self = static_cast<HttpTransfer*>(static_cast<CurlLink*>(link)->owner);
  const std::size_t bytes = size * count;
  if (!self) return 0;
  Budget& budget = *self->budget_;
  budget.In(CurlLoop::Instance()->Turn());
  if (++budget.pieces > kMaxPiecesPerTurn) {
    if (!budget.paused) self->PauseForTurn();
    return CURL_WRITEFUNC_PAUSE;
  }
  budget.framing = 0;
  self->lastActivity_ = std::chrono::steady_clock::now();
  self->received_ += static_cast<std::int64_t>(bytes);
  if (!self->stream_ && self->policy_.TooLarge(self->received_)) {
    self->breach_ = self->policy_.TooLargeReason();
    return 0;
  }
  self->FillHead();
  // Only a 2xx answer's body is anyone's business; an error page or a redirect's is dropped.
  if (self->head_.status < 200 || self->head_.status > 299 || !self->handlers_.onData) return bytes;
  const std::string& encoding = self->hop_->encoding;
  if (!encoding.empty() && encoding != "identity") {
    self->breach_ = self->policy_.EncodedReason(encoding);
    return 0;
  }
  self->handlers_.onData(data, bytes);
  // The handler may have stopped this transfer, or deleted it.
  return static_cast<CurlLink*>(link)->owner ? bytes : 0;
}

int HttpTransfer::Budget::OnRead(CURL* easy, curl_infotype type, char*, std::size_t size,
                                 void* link) {
  auto* self = static_cast<HttpTransfer*>(static_cast<CurlLink*>(link)->owner);
  if (type != CURLINFO_DATA_IN || !self || !self->active_) return 0;
  Budget& budget = *self->budget_;
  budget.In(CurlLoop::Instance()->Turn());
  // What earlier reads brought without a byte of body or a header line is framing alone: a
  // chunk extension that never ends passes neither callback.
  if (budget.framing > self->policy_.maxFramingBytes && self->breach_.empty()) {
    self->breach_ = self->policy_.EndlessFramingReason();
  }
  budget.framing += static_cast<std::int64_t>(size);
  budget.bytes += static_cast<std::int64_t>(size);
  if ((budget.bytes > self->policy_.maxBytesPerTurn || !self->breach_.empty()) && !budget.paused) {
    // The rest of this read is held back by curl, and no more is read until Resume.
    curl_easy_pause(easy, CURLPAUSE_ALL);
    self->PauseForTurn();
  }
  return 0;
}
