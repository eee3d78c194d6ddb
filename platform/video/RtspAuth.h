#pragma once

#include <map>
#include <string>
#include <vector>

// The answer to a camera's authentication challenges with a URL's user and password: Digest
// (SHA-256 or MD5, with or without qop=auth) when offered, else Basic. Nothing is sent before
// the camera asks.
class RtspAuth {
 public:
  RtspAuth(std::string user, std::string password)
      : user_(std::move(user)), password_(std::move(password)) {}

  // Takes a 401's WWW-Authenticate values; false when none of them can be answered.
  bool Challenge(const std::vector<std::string>& challenges);
  // Whether the last challenge said only that the nonce had gone stale.
  bool Stale() const { return stale_; }
  // The Authorization value for a request, or empty before any challenge was taken.
  std::string Authorization(const std::string& method, const std::string& uri);

 private:
  std::string user_;
  std::string password_;
  std::string scheme_;  // "basic" or "digest", or empty
  std::map<std::string, std::string> params_;
  bool stale_ = false;
  int count_ = 0;  // requests sent with the current nonce
};
