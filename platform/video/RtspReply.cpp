/*
 * Parses the connection's bytes with a state machine that can pause at any byte. Next moves from
 * the start line through the header lines to the body, fills message_ on the way, and returns
 * kNone when bytes are short; after another Append it resumes in the same stage. Interleaved
 * packets are recognised only between messages. Line, Compact and Next share at_, the count of
 * bytes already consumed, and a line handed out by Line is a view into buffer_, so it must be used
 * before the next Append.
 */
#include "platform/video/RtspReply.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "platform/Error.h"
#include "platform/Limits.h"

namespace {

const char* const kNotRtsp = "RTSPの応答ではありません";

// The casts matter: std::tolower is undefined for negative values, which a plain char above 127
// can have.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string KiB(std::size_t bytes) {
  return std::to_string(bytes / 1024) + " KiB";
}

}  // namespace

std::string RtspMessage::Header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (SameName(key, name)) return value;
  return {};
}

std::vector<std::string> RtspMessage::Headers(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : headers)
    if (SameName(key, name)) values.push_back(value);
  return values;
}

// Compacts before adding, so only the old remainder is ever shifted.
void RtspReader::Append(const char* data, std::size_t size) {
  Compact();
  buffer_.append(data, size);
}

void RtspReader::Compact() {
  // Erasing moves the remaining bytes down, so it waits until 64 KiB are consumed or nothing is
  // left to move. With 100 of 300 bytes consumed, the buffer stays as it is. searched_ counts from
  // at_ and therefore stays right.
  if (at_ < 64 * 1024 && at_ < buffer_.size()) return;
  buffer_.erase(0, at_);
  at_ = 0;
}

bool RtspReader::Line(std::string_view& line) {
  const void* found =
      std::memchr(buffer_.data() + at_ + searched_, '\n', buffer_.size() - at_ - searched_);
  if (!found) {
    searched_ = buffer_.size() - at_;
    // An unfinished line is held to the limit too; otherwise a stream without line breaks would
    // grow the buffer forever.
    if (searched_ > limits::kRtspLineBytes)
      throw Error("RTSPの応答の行が長すぎます (" + KiB(limits::kRtspLineBytes) + " 超)");
    return false;
  }
  const std::size_t end = static_cast<const char*>(found) - buffer_.data();
  // Checked again because the line break can arrive in the same piece as the excess. The count
  // includes a trailing '\r'.
  if (end - at_ > limits::kRtspLineBytes)
    throw Error("RTSPの応答の行が長すぎます (" + KiB(limits::kRtspLineBytes) + " 超)");
  line = std::string_view(buffer_).substr(at_, end - at_);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  at_ = end + 1;
  searched_ = 0;
  return true;
}

void RtspReader::StartLine(std::string_view line) {
  message_ = {};
  headerLines_ = 0;
  bodyBytes_ = 0;
  if (line.starts_with("RTSP/")) {
    const std::size_t space = line.find(' ');
    // Ensures three characters after the space: "RTSP/1.0 200" has its space at 8 and a size of
    // 12, which just passes.
    if (space == std::string_view::npos || line.size() < space + 4) throw Error(kNotRtsp);
    const std::string_view code = line.substr(space + 1, 3);
    const auto [end, error] = std::from_chars(code.data(), code.data() + 3, message_.status);
    // All three characters must be digits of a number from 100 up: "20x" stops early at end, "099"
    // and "-10" are too small.
    if (error != std::errc() || end != code.data() + 3 || message_.status < 100)
      throw Error(kNotRtsp);
    message_.isReply = true;
  } else {
    // A request from the camera: "METHOD uri RTSP/1.0".
    const std::size_t space = line.find(' ');
    if (space == 0 || space == std::string_view::npos || !line.ends_with("RTSP/1.0"))
      throw Error(kNotRtsp);
    message_.method = line.substr(0, space);
  }
  stage_ = Stage::kHeaders;
}

void RtspReader::HeaderLine(std::string_view line) {
  // Folded lines count as well, so they cannot get past the limit.
  if (++headerLines_ > limits::kRtspHeaderLines)
    throw Error("RTSPの応答のヘッダーが多すぎます (" + std::to_string(limits::kRtspHeaderLines) +
                " 行超)");
  // front() needs a non-empty line; Next passes no empty one here, since that ends the headers.
  if (line.front() == ' ' || line.front() == '\t') {
    // A folded line continues the header before it.
    if (message_.headers.empty()) throw Error(kNotRtsp);
    message_.headers.back().second += ' ';
    message_.headers.back().second += Trimmed(line);
    return;
  }
  // Only the first colon separates: "A: b:c" gives the name "A" and the value "b:c".
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) throw Error(kNotRtsp);
  message_.headers.emplace_back(std::string(Trimmed(line.substr(0, colon))),
                                std::string(Trimmed(line.substr(colon + 1))));
}

RtspReader::Item RtspReader::Next(RtspMessage& message, InterleavedPacket& packet) {
  for (;;) {
    switch (stage_) {
      case Stage::kStart: {
        // Line breaks between messages are allowed.
        while (at_ < buffer_.size() && (buffer_[at_] == '\r' || buffer_[at_] == '\n')) ++at_;
        if (at_ == buffer_.size()) return Item::kNone;
        if (buffer_[at_] == '$') {
          if (buffer_.size() - at_ < 4) return Item::kNone;
          const auto* head = reinterpret_cast<const unsigned char*>(buffer_.data() + at_);
          // The length is big-endian: bytes 0x05 and 0xDC give 5 * 256 + 220 = 1500. Read as
          // signed chars, bytes from 0x80 up would come out negative.
          const std::size_t length = std::size_t(head[2]) << 8 | head[3];
          // Nothing is consumed until the whole packet is there, so the next call reads the same
          // four bytes again.
          if (buffer_.size() - at_ < 4 + length) return Item::kNone;
          packet.channel = head[1];
          packet.bytes.assign(buffer_, at_ + 4, length);
          at_ += 4 + length;
          return Item::kPacket;
        }
        std::string_view line;
        if (!Line(line)) return Item::kNone;
        StartLine(line);
        break;
      }
      case Stage::kHeaders: {
        std::string_view line;
        if (!Line(line)) return Item::kNone;
        if (!line.empty()) {
          HeaderLine(line);
          break;
        }
        const std::string length = message_.Header("Content-Length");
        if (!length.empty()) {
          std::size_t claimed = 0;
          const auto [end, error] =
              std::from_chars(length.data(), length.data() + length.size(), claimed);
          // A number too big for size_t leaves claimed at 0, so overflow is tested by its error
          // code and reported as too large. "12x" parses as 12 and is refused below, because end
          // stops before the 'x'.
          if (error == std::errc::result_out_of_range ||
              (error == std::errc() && claimed > limits::kRtspBodyBytes))
            throw Error("RTSPの応答が大きすぎます (" + KiB(limits::kRtspBodyBytes) + " 超)");
          if (error != std::errc() || end != length.data() + length.size()) throw Error(kNotRtsp);
          bodyBytes_ = claimed;
        }
        stage_ = Stage::kBody;
        break;
      }
      case Stage::kBody: {
        // Without a Content-Length, bodyBytes_ is still 0 from StartLine, and the message is
        // complete at once.
        if (buffer_.size() - at_ < bodyBytes_) return Item::kNone;
        message_.body.assign(buffer_, at_, bodyBytes_);
        at_ += bodyBytes_;
        stage_ = Stage::kStart;
        message = std::move(message_);
        message_ = {};
        return Item::kMessage;
      }
    }
  }
}
