#pragma once

#include <QtGlobal>
#include <string>

// The largest picture the viewer takes on, from a file, a download or a stream's part.
inline constexpr qint64 kMaxPictureBytes = 64 * 1024 * 1024;

// Why something over maxBytes was given up, in words for the user.
inline std::string TooLargeReason(qint64 maxBytes) {
  return "大きすぎます (" + std::to_string(maxBytes >> 20) + " MiB 超)";
}
