#pragma once

#include <string>

// An rtsp:// URL taken apart. The user part of the authority ends where UserInfoEnd says (its
// last "@"), so a password may hold an "@" as typed; user and password are percent-decoded.
struct RtspUrl {
  std::string scheme;  // in lower case
  std::string user;
  std::string password;
  bool hasCredentials = false;
  std::string host;  // an IPv6 address without its brackets
  int port = 554;
  bool portGiven = false;
  std::string path;  // from its "/" on, with any query; "/" when none

  // The URL without its user part, as requests name it (the port as the URL gave it).
  std::string Bare() const;
  // What the URL leads to, for telling two spellings of one place apart: scheme, host in lower
  // case, port and path.
  std::string Key() const;
  // Whether other leads to the same host and port, where this URL's credentials may go.
  bool SameOrigin(const RtspUrl& other) const;
};

// text taken apart as an absolute URL of any scheme (the caller checks it); false when it is
// none or names no host.
bool ParseRtspUrl(const std::string& text, RtspUrl& url);

// reference (a Location header's value) made absolute against base.
std::string ResolveUrl(const std::string& base, const std::string& reference);
