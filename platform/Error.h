#pragma once

#include <stdexcept>
#include <string>

// The one error type of the viewer: a message meant for the user's eyes.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};
