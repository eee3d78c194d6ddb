#include "platform/files/IntConvert.h"

#include <optional>

namespace {

std::optional<unsigned> HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return std::nullopt;
}

// Length of a hexadecimal prefix at the start of text, 0 when there is none.
std::size_t HexPrefixLength(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) return 2;
  if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X')) return 1;
  return 0;
}

// The 32-bit pattern of the hexadecimal digits, or nothing when they are not all digits or
// need more than 32 bits.
std::optional<std::uint32_t> ParseHex(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    const auto digit = HexDigitValue(c);
    if (!digit || value > 0x0FFFFFFFu) return std::nullopt;
    value = value << 4 | *digit;
  }
  return value;
}

// The magnitude of the decimal digits, or nothing when they are not all digits or exceed what
// a negative 32-bit number can hold.
std::optional<std::uint32_t> ParseDecimal(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  constexpr std::uint64_t kLimit = 0x80000000u;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > kLimit) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::int32_t StrToIntOrZero(std::string_view text) {
  while (text.starts_with(' ')) text.remove_prefix(1);

  bool negative = false;
  if (text.starts_with('+') || text.starts_with('-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }

  // Negation is done on the unsigned bit pattern, so hexadecimal 80000000 stays the lowest
  // value either way and no signed overflow can occur.
  if (const std::size_t prefix = HexPrefixLength(text); prefix > 0) {
    const auto bits = ParseHex(text.substr(prefix));
    if (!bits) return 0;
    return static_cast<std::int32_t>(negative ? 0u - *bits : *bits);
  }

  const auto magnitude = ParseDecimal(text);
  if (!magnitude || (!negative && *magnitude > 0x7FFFFFFFu)) return 0;
  return static_cast<std::int32_t>(negative ? 0u - *magnitude : *magnitude);
}
