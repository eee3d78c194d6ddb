#pragma once

#include <compare>
#include <string>
#include <string_view>

// A server as a certificate's trust is kept for it: its host as curl reads it from a URL (lower
// case; an IPv6 address in brackets) and its port.
struct TlsServer {
  std::string host;
  int port = 0;

  // Whether it names no server.
  bool Empty() const { return host.empty(); }
  // "host:port".
  std::string Text() const { return host + ":" + std::to_string(port); }
  auto operator<=>(const TlsServer&) const = default;
};

// Whether text is a public key pin as curl takes it: "sha256//" followed by the base64 of 32
// bytes, and nothing else. Nothing else is ever handed to curl as a pin.
bool IsPublicKeyPin(std::string_view text);

// The pin of a public key from its DER form (SubjectPublicKeyInfo).
std::string PublicKeyPin(std::string_view publicKeyDer);
