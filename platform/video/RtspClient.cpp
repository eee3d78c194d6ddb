/*
 * Opens a camera's RTSP session and reads its video packets from the same connection. Play has to
 * succeed first: it describes the stream, following redirects, then sets up the track and starts
 * it. After that the caller draws packets one at a time from NextPacket, which also keeps the
 * session alive and notices silence. Replies and packets arrive mixed, so both Await and
 * NextPacket take items from reader_, which Fill feeds, and pass over what they do not want.
 */
#include "platform/video/RtspClient.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "platform/Error.h"
#include "platform/Limits.h"
#include "platform/net/NetworkPolicy.h"
#include "platform/video/RtspReasons.h"

namespace {

const char* const kUnauthorized = "認証に失敗しました (ユーザー名かパスワードが違います)";
const char* const kEnded = "配信が終わりました";
const char* const kUserAgent = "NanoMiru";

bool IsRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 305 || status == 307 ||
         status == 308;
}

// A reply's status in words for the user; empty for a success.
std::string StatusReason(int status) {
  if (status >= 200 && status < 300) return {};
  switch (status) {
    case 401:
      return kUnauthorized;
    case 403:
      return "アクセスが拒否されました (RTSP 403)";
    case 404:
      return "見つかりません (RTSP 404)";
    default:
      break;
  }
  if (status >= 500) return "カメラ側のエラーです (RTSP " + std::to_string(status) + ")";
  return "カメラが要求を受け付けません (RTSP " + std::to_string(status) + ")";
}

void Check(const RtspMessage& reply) {
  const std::string reason = StatusReason(reply.status);
  if (!reason.empty()) throw Error(reason);
}

// The value of a parameter "name=value" in a header value of ";"-separated parts.
std::string Parameter(const std::string& value, const std::string& name) {
  // Asked for timeout, "12ab;timeout=30" gives "30"; a name that is not there gives an empty
  // string.
  std::size_t at = 0;
  while (at < value.size()) {
    const std::size_t end = std::min(value.find(';', at), value.size());
    std::string part = value.substr(at, end - at);
    part.erase(0, part.find_first_not_of(' '));
    if (part.starts_with(name + "=")) return part.substr(name.size() + 1);
    at = end + 1;
  }
  return {};
}

// Parsing stops at the first character that is no digit, so "0-1" gives 0. Text that does not
// start with a number, or one too large for int, gives the fallback.
int Number(const std::string& text, int fallback) {
  int value = fallback;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() ? value : fallback;
}

// Whether an RTCP compound packet holds a BYE: the camera ends the stream.
bool SaysGoodbye(const std::string& packet) {
  std::size_t at = 0;
  while (at + 4 <= packet.size()) {
    if (static_cast<unsigned char>(packet[at + 1]) == 203) return true;
    // The length field counts 32-bit words less one: 6 means 28 bytes. Even a zero length moves on
    // by four, so the loop ends.
    const std::size_t words = std::size_t(static_cast<unsigned char>(packet[at + 2])) << 8 |
                              static_cast<unsigned char>(packet[at + 3]);
    at += (words + 1) * 4;
  }
  return false;
}

// A URL for a request line: without any user part.
std::string RequestUri(const std::string& url) {
  RtspUrl parsed;
  return ParseRtspUrl(url, parsed) && parsed.hasCredentials ? parsed.Bare() : url;
}

}  // namespace

RtspClient::RtspClient(const std::string& url, std::stop_token stop) : url_(url), socket_(stop) {}

RtspClient::~RtspClient() {
  // session_ is set by SETUP's reply; without it, or without a connection, there is nothing to
  // tear down.
  if (session_.empty() || !socket_.Connected()) return;
  // The stop token handed to socket_ may already have been triggered by the time the client is
  // destroyed.
  socket_.IgnoreStop();
  const Clock::time_point deadline = Clock::now() + limits::kVideoTeardown;
  // An exception that left the destructor would end the program, so a failed goodbye is swallowed.
  try {
    Await(Send("TEARDOWN", playUri_, {}, deadline), deadline);
  } catch (...) {
    // The camera will time the session out by itself.
  }
}

// Returns the CSeq by which Await finds the reply. The session and credentials are added here, so
// callers pass only their own headers, each ending in CRLF.
int RtspClient::Send(const std::string& method, const std::string& uri, const std::string& headers,
                     Clock::time_point deadline) {
  std::string request = method + " " + uri + " RTSP/1.0\r\nCSeq: " + std::to_string(++sequence_) +
                        "\r\nUser-Agent: " + kUserAgent + "\r\n";
  if (!session_.empty()) request += "Session: " + session_ + "\r\n";
  if (auth_) {
    // Computed for each send, because a Digest answer covers the method and the URI and may count
    // its uses.
    const std::string authorization = auth_->Authorization(method, uri);
    if (!authorization.empty()) request += "Authorization: " + authorization + "\r\n";
  }
  request += headers + "\r\n";
  socket_.Send(request, deadline);
  return sequence_;
}

bool RtspClient::Fill(Clock::time_point deadline) {
  char buffer[64 * 1024];
  const std::size_t received = socket_.Receive(buffer, sizeof buffer, deadline);
  // Nothing received is reported to the caller, who decides whether that is an error: Await
  // throws, NextPacket looks at its timers again.
  if (received == 0) return false;
  // Bytes of any kind count as a sign of life, the answer to a keep-alive included.
  lastArrival_ = Clock::now();
  reader_.Append(buffer, received);
  return true;
}

RtspMessage RtspClient::Await(int sequence, Clock::time_point deadline) {
  for (;;) {
    // What is already buffered is used up before more is read, as one receive can bring several
    // items. Packets and replies to other requests are discarded here.
    for (RtspReader::Item item;
         (item = reader_.Next(message_, packet_)) != RtspReader::Item::kNone;) {
      if (item == RtspReader::Item::kMessage && message_.isReply &&
          Number(message_.Header("CSeq"), -1) == sequence)
        return std::move(message_);
    }
    try {
      if (!Fill(deadline)) throw Error(kRtspTimedOut);
    } catch (const ConnectionClosed&) {
      // Closed with a request unanswered: no end of the stream, a connection cut short.
      throw Error("接続が途中で切れました");
    }
  }
}

RtspMessage RtspClient::Request(const std::string& method, const std::string& uri,
                                const std::string& headers) {
  for (int sends = 1;; ++sends) {
    // Each send has the full reply time to itself.
    const Clock::time_point deadline = Clock::now() + limits::kRtspReplyTime;
    RtspMessage reply = Await(Send(method, uri, headers, deadline), deadline);
    if (reply.status != 401) return reply;
    // auth_ is empty when the URL has no credentials or a redirect led to another origin; a 401
    // then fails at once.
    const bool renewed = auth_ && auth_->Challenge(reply.Headers("WWW-Authenticate"));
    // Bare, then with the credentials, and once more only for a nonce gone stale.
    if (!renewed || sends >= NetworkPolicy().maxSendsPerRequest || (sends > 1 && !auth_->Stale()))
      throw Error(kUnauthorized);
  }
}

RtspMessage RtspClient::Describe(const RtspUrl& url) {
  socket_.Connect(url.host, url.port);
  // Bytes left over from the previous connection would otherwise be read as the start of this
  // one's reply.
  reader_ = {};
  here_ = url;
  auth_.reset();
  // After a redirect the user and password go along only if the new URL has the same origin as the
  // one they were given for.
  if (start_.hasCredentials && url.SameOrigin(start_)) auth_.emplace(start_.user, start_.password);
  RtspMessage reply = Request("OPTIONS", url.Bare());
  // Handed back unchecked, like the DESCRIBE reply below, because Play looks for a redirect before
  // it treats the status as an error.
  if (IsRedirect(reply.status)) return reply;
  Check(reply);
  getParameter_ = reply.Header("Public").find("GET_PARAMETER") != std::string::npos;
  return Request("DESCRIBE", url.Bare(), "Accept: application/sdp\r\n");
}

VideoTrack RtspClient::Play() {
  if (!ParseRtspUrl(url_, start_) || start_.scheme != "rtsp")
    throw Error("この形式のURLには対応していません");
  RtspUrl url = start_;
  // Holds the starting URL too, so a redirect back to it counts as a loop.
  std::set<std::string> seen = {url.Key()};
  RtspMessage reply = Describe(url);
  for (int redirects = 0; IsRedirect(reply.status);) {
    const std::string location = reply.Header("Location");
    // A redirect that names no target cannot be followed and is reported as a refused request.
    if (location.empty()) throw Error(StatusReason(reply.status));
    if (++redirects > NetworkPolicy().maxRedirects) throw Error("リダイレクトが多すぎます");
    RtspUrl next;
    // A relative location is resolved against the URL that sent it, not the first one.
    if (!ParseRtspUrl(ResolveUrl(url.Bare(), location), next) || next.scheme != "rtsp")
      throw Error("安全でないリダイレクトです (rtsp:// 以外へ)");
    if (!seen.insert(next.Key()).second) throw Error("リダイレクトが循環しています");
    url = next;
    reply = Describe(url);
  }
  Check(reply);

  // The base against which the description's control URLs are read: the reply's own headers come
  // first, then the URL asked for.
  std::string base = reply.Header("Content-Base");
  if (base.empty()) base = reply.Header("Content-Location");
  if (base.empty()) base = url.Bare();
  VideoTrack track = ReadSdp(reply.body, RequestUri(base));
  if (!track.found) throw Error("映像がありません");
  if (track.codec == VideoCodec::kNone)
    throw Error("対応していない映像形式です (" + (track.encoding.empty() ? "?" : track.encoding) +
                ")");

  // Asks for RTP on channel 0 and RTCP on channel 1 of this connection; the reply may assign
  // others.
  reply = Request("SETUP", RequestUri(track.control),
                  "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
  Check(reply);
  const std::string session = reply.Header("Session");
  // "1234;timeout=60" is cut to "1234". From here on Send adds the Session header and the
  // destructor sends TEARDOWN.
  session_ = session.substr(0, session.find(';'));
  if (session_.empty()) throw Error("RTSPの応答ではありません");
  const int timeout = Number(Parameter(session, "timeout"), 60);
  // Half the timeout, so that a keep-alive goes out well before the session lapses: 60 gives 30
  // seconds, 300 is held to 30, and 1 is raised from 0 to 1.
  keepAliveEvery_ = std::chrono::seconds(std::clamp(timeout / 2, 1, 30));
  const std::string channels = Parameter(reply.Header("Transport"), "interleaved");
  if (!channels.empty()) {
    // "2-3" gives channels 2 and 3, and so does "2" alone. Without the parameter both keep the
    // values they had.
    rtpChannel_ = Number(channels, 0);
    const std::size_t dash = channels.find('-');
    rtcpChannel_ =
        dash == std::string::npos ? rtpChannel_ + 1 : Number(channels.substr(dash + 1), 1);
  }

  playUri_ = RequestUri(track.sessionControl);
  Check(Request("PLAY", playUri_, "Range: npt=0.000-\r\n"));
  // Both timers start once PLAY is accepted, so the time spent on setup does not count as silence.
  nextKeepAlive_ = Clock::now() + keepAliveEvery_;
  lastArrival_ = Clock::now();
  return track;
}

// Does not use Await, which would throw away the video packets that arrive before the reply.
void RtspClient::KeepAlive() {
  // Its answer comes among the packets and is passed over.
  Send(getParameter_ ? "GET_PARAMETER" : "OPTIONS", getParameter_ ? playUri_ : here_.Bare(), {},
       Clock::now() + limits::kVideoSilence);
  nextKeepAlive_ = Clock::now() + keepAliveEvery_;
}

// The reference points into packet_, which the next call overwrites, so the bytes must be used or
// copied before then.
const std::string& RtspClient::NextPacket() {
  for (;;) {
    for (RtspReader::Item item;
         (item = reader_.Next(message_, packet_)) != RtspReader::Item::kNone;) {
      if (item != RtspReader::Item::kPacket) continue;
      if (packet_.channel == rtpChannel_) return packet_.bytes;
      if (packet_.channel == rtcpChannel_ && SaysGoodbye(packet_.bytes)) throw Error(kEnded);
    }
    const Clock::time_point now = Clock::now();
    // Times an item that has begun but not ended. The silence check alone would miss it, since
    // each further byte renews lastArrival_.
    if (!reader_.Pending()) {
      pendingSince_.reset();
    } else if (!pendingSince_) {
      pendingSince_ = now;
    } else if (now - *pendingSince_ > limits::kRtspReplyTime) {
      throw Error("時間切れ (カメラの応答が終わりません)");
    }
    // Comes before the deadline is worked out, because it moves nextKeepAlive_ on; the old value
    // would already have passed.
    if (now >= nextKeepAlive_) KeepAlive();
    const Clock::time_point silentUntil = lastArrival_ + limits::kVideoSilence;
    if (now >= silentUntil) throw Error(kRtspTimedOut);
    // Waits until whichever timer runs out first. Fill returning false then just leads to another
    // round, in which that timer is acted on.
    Clock::time_point deadline = std::min(silentUntil, nextKeepAlive_);
    if (pendingSince_) deadline = std::min(deadline, *pendingSince_ + limits::kRtspReplyTime);
    Fill(deadline);
  }
}
