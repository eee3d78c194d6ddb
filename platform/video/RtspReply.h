#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One RTSP message as read from the connection: a reply from the camera, or (rarely) a request
// the camera sends the client.
struct RtspMessage {
  bool isReply = false;
  int status = 0;                                            // of a reply
  std::string method;                                        // of a request
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent, values trimmed
  std::string body;

  // The first value of the header called name (in any case); empty when there is none.
  std::string Header(std::string_view name) const;
  // Every value of the header called name, in order.
  std::vector<std::string> Headers(std::string_view name) const;
};

// A packet sent interleaved in the connection ("$", channel, length, bytes).
struct InterleavedPacket {
  int channel = 0;
  std::string bytes;
};

// Reads an RTSP connection's bytes into messages and interleaved packets, holding each message
// to the limits of platform/Limits.h before anything is allocated for it: the length and number of
// its header lines and the size its body claims. Work per byte is constant: a line is searched
// once, whatever the pieces it arrives in.
class RtspReader {
 public:
  enum class Item { kNone, kMessage, kPacket };

  // Appends bytes as received.
  void Append(const char* data, std::size_t size);
  // The next whole item, if one has arrived; throws Error (for the user) when the bytes break
  // a limit or are no RTSP.
  Item Next(RtspMessage& message, InterleavedPacket& packet);
  // Whether part of an item has arrived but not yet all of it.
  bool Pending() const { return stage_ != Stage::kStart || at_ < buffer_.size(); }

 private:
  enum class Stage { kStart, kHeaders, kBody };
  // The next line from at_, without its line break; false when it has not all arrived.
  bool Line(std::string_view& line);
  void StartLine(std::string_view line);
  void HeaderLine(std::string_view line);
  // Drops what has been read, now and then, so that the buffer holds only what is pending.
  void Compact();

  std::string buffer_;
  std::size_t at_ = 0;        // where the pending item's unread part begins
  std::size_t searched_ = 0;  // how far past at_ a line break has been looked for
  Stage stage_ = Stage::kStart;
  RtspMessage message_;
  int headerLines_ = 0;
  std::size_t bodyBytes_ = 0;
};
