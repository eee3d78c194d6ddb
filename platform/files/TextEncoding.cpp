/*
 * Checks, converts and shortens text by its byte encoding. The UTF-8 check and the replacing copy
 * walk their input alike: one helper gives the length of the next character, and a length of 0
 * makes the check fail and the copy insert a mark. CP932 goes through iconv instead. Shortening
 * looks only for continuation bytes, so it relies on well-formed input.
 */
#include "platform/files/TextEncoding.h"

#include <iconv.h>

#include <cerrno>
#include <memory>

#include "platform/Error.h"

namespace {

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 character at the start of bytes, 0 when there is none.
std::size_t Utf8CharLength(std::string_view bytes) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    // ED A0 80 would spell the surrogate U+D800; with high at 9F its second byte is refused.
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The size is tested first, so a cut-off character gives 0 instead of a read past the end.
  if (bytes.size() < length || at(1) < low || at(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuation(at(i))) return 0;
  }
  return length;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct IconvCloser {
  void operator()(iconv_t handle) const { iconv_close(handle); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t length = Utf8CharLength(bytes);
    if (length == 0) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

std::string Cp932ToUtf8(std::string_view bytes, bool* exact) {
  const IconvHandle converter(iconv_open("UTF-8", "CP932"));
  if (converter.get() == reinterpret_cast<iconv_t>(-1)) {
    throw Error("CP932 から UTF-8 への変換を使えません");
  }
  std::string result;
  char buffer[4096];
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  while (inLeft > 0) {
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t done = iconv(converter.get(), &in, &inLeft, &out, &outLeft);
    result.append(buffer, out);
    // E2BIG means only that buffer is full: iconv has moved in and inLeft past what it converted,
    // so the next round resumes there.
    if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    // An invalid or cut-off sequence: mark it and go on after its first byte.
    result.append(kReplacement);
    if (exact) *exact = false;
    ++in;
    --inLeft;
    iconv(converter.get(), nullptr, nullptr, nullptr, nullptr);
  }
  return result;
}

std::string Utf8WithReplacements(std::string_view bytes) {
  std::string result;
  result.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t length = Utf8CharLength(bytes);
    result.append(length ? bytes.substr(0, length) : kReplacement);
    bytes.remove_prefix(length ? length : 1);
  }
  return result;
}

std::string_view CutUtf8(std::string_view utf8, std::size_t maxBytes) {
  if (utf8.size() <= maxBytes) return utf8;
  // utf8[end] is the first byte dropped; if it is a continuation byte, the cut would split a
  // character. For E3 81 82 and a limit of 2, end goes 2, 1, 0 and nothing is kept.
  std::size_t end = maxBytes;
  while (end > 0 && IsContinuation(static_cast<unsigned char>(utf8[end]))) --end;
  return utf8.substr(0, end);
}
