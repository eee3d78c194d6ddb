/*
 * Takes URLs apart and puts them together by plain text search. ParseRtspUrl cuts off scheme,
 * authority and path in turn, then splits the authority into user part, host and port. Bare and
 * Key build strings from those fields and rely on its lower-case scheme and bracketless host.
 * ResolveUrl works on strings alone and shares just SchemeLength with the parser.
 */
#include "platform/video/RtspUrl.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/AsciiText.h"
#include "platform/net/UrlText.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "%" without two hex digits after it stays as typed: "%40" gives 4 * 16 + 0 = 64, which is "@",
// while "%4" and "%zz" pass unchanged.
std::string PercentDecoded(const std::string& text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
        HexDigit(text[i + 2]) >= 0) {
      decoded += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// The length of the scheme that text begins with ("rtsp" in "rtsp://…"), or 0.
std::size_t SchemeLength(const std::string& text) {
  const std::size_t colon = text.find(':');
  if (colon == 0 || colon == std::string::npos ||
      !std::isalpha(static_cast<unsigned char>(text[0])))
    return 0;
  // A slash before the colon rules a scheme out, so a relative "a/b:c" gives 0.
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = text[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return 0;
  }
  return colon;
}

}  // namespace

std::string RtspUrl::Bare() const {
  // After parsing, only a host that came in brackets can hold a colon, so they go back on.
  const std::string shownHost = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return scheme + "://" + shownHost + (portGiven ? ":" + std::to_string(port) : "") + path;
}

// The port is written even when the URL left it out, so hosts "cam" and "CAM:554" give one key.
std::string RtspUrl::Key() const {
  return scheme + "://" + AsciiLower(host) + ":" + std::to_string(port) + path;
}

bool RtspUrl::SameOrigin(const RtspUrl& other) const {
  return AsciiLower(host) == AsciiLower(other.host) && port == other.port && scheme == other.scheme;
}

bool ParseRtspUrl(const std::string& text, RtspUrl& url) {
  // Cleared first, so nothing of an earlier URL survives; after a false return the fields may be
  // half filled.
  url = {};
  const std::size_t schemeLength = SchemeLength(text);
  if (schemeLength == 0 || text.compare(schemeLength, 3, "://") != 0) return false;
  url.scheme = AsciiLower(text.substr(0, schemeLength));
  const std::size_t start = schemeLength + 3;
  const std::size_t end = std::min(text.find_first_of("/?#", start), text.size());
  std::string authority = text.substr(start, end - start);
  const std::size_t userInfoEnd = UserInfoEnd(text);
  if (userInfoEnd != std::string::npos) {
    const std::size_t at = userInfoEnd - start;
    const std::string userInfo = authority.substr(0, at);
    // Split before decoding, at the first colon: an encoded colon stays in the user name, and
    // further colons belong to the password.
    const std::size_t colon = userInfo.find(':');
    url.user = PercentDecoded(userInfo.substr(0, colon));
    if (colon != std::string::npos) url.password = PercentDecoded(userInfo.substr(colon + 1));
    url.hasCredentials = !url.user.empty() || !url.password.empty();
    authority.erase(0, at + 1);
  }
  std::string port;
  if (authority.starts_with("[")) {
    const std::size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    // In "[::1]:8554" the "]" is at 4: the host is 3 characters from 1, and the port starts at 6.
    url.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return false;
      port = authority.substr(close + 2);
    }
  } else {
    const std::size_t colon = authority.find(':');
    url.host = authority.substr(0, colon);
    if (colon != std::string::npos) port = authority.substr(colon + 1);
  }
  if (url.host.empty()) return false;
  // A colon with nothing after it counts as no port: 554 stays and portGiven is false.
  if (!port.empty()) {
    url.portGiven = true;
    const auto [last, error] = std::from_chars(port.data(), port.data() + port.size(), url.port);
    // The number must fill the whole text, so "554x" fails, as does a value too large for an int.
    if (error != std::errc() || last != port.data() + port.size() || url.port < 1 ||
        url.port > 65535)
      return false;
  }
  // A fragment is no part of what is asked for.
  const std::size_t fragment = text.find('#', end);
  url.path = text.substr(end, fragment == std::string::npos ? std::string::npos : fragment - end);
  if (url.path.empty() || url.path.front() != '/') url.path.insert(0, "/");
  return true;
}

std::string ResolveUrl(const std::string& base, const std::string& reference) {
  if (SchemeLength(reference) > 0) return reference;
  const std::size_t schemeEnd = base.find("://");
  if (schemeEnd == std::string::npos) return reference;
  if (reference.starts_with("//")) return base.substr(0, schemeEnd + 1) + reference;
  const std::size_t pathStart = std::min(base.find_first_of("/?#", schemeEnd + 3), base.size());
  if (reference.starts_with("/")) return base.substr(0, pathStart) + reference;
  // The query is cut off first, so that a slash within it is not taken for the path's last.
  const std::size_t pathEnd = std::min(base.find_first_of("?#", pathStart), base.size());
  const std::size_t slash = base.rfind('/', pathEnd);
  const std::size_t keep = slash != std::string::npos && slash >= pathStart ? slash + 1 : pathEnd;
  return base.substr(0, keep) + (keep == pathEnd ? "/" : "") + reference;
}
