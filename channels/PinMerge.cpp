#include "channels/PinMerge.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "platform/files/IniFile.h"

namespace channels {
namespace {

const std::string kPinSection = "PinnedKeys";
// Far more servers than the channels can name; a file that holds as many is full.
constexpr int kMaxPins = 100;

std::string PinKey(int entry) {
  return "Pin" + std::to_string(entry);
}

bool IsHostCharacter(char c) {
  return c > ' ' && c < 0x7F;
}

bool HoldsPinFor(const PinList& pins, const TlsServer& server) {
  return std::any_of(pins.begin(), pins.end(),
                     [&server](const StoredPin& pin) { return pin.server == server; });
}

}  // namespace

std::optional<StoredPin> ParseStoredPin(std::string_view value) {
  const std::size_t blank = value.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const std::string_view where = value.substr(0, blank);
  const std::string_view pin = value.substr(blank + 1);
  const std::size_t colon = where.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || !IsPublicKeyPin(pin)) return std::nullopt;
  const std::string_view host = where.substr(0, colon);
  const std::string_view portText = where.substr(colon + 1);
  if (!std::all_of(host.begin(), host.end(), IsHostCharacter)) return std::nullopt;
  int port = 0;
  const auto [end, error] =
      std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (error != std::errc() || end != portText.data() + portText.size() || port < 1 ||
      port > 65535) {
    return std::nullopt;
  }
  std::string lower(host);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return StoredPin{{lower, port}, std::string(pin)};
}

PinList StoredPins(const TIniFile& ini) {
  PinList pins;
  for (int entry = 1; entry <= kMaxPins; ++entry) {
    const std::optional<StoredPin> pin =
        ParseStoredPin(ini.ReadString(kPinSection, PinKey(entry), ""));
    if (pin && !HoldsPinFor(pins, pin->server)) pins.push_back(*pin);
  }
  return pins;
}

PinList MergePinAdditions(TIniFile& ini, const PinList& added) {
  PinList held = StoredPins(ini);
  PinList homeless;
  int entry = 1;
  for (const StoredPin& pin : added) {
    if (HoldsPinFor(held, pin.server)) continue;
    while (entry <= kMaxPins && ini.ReadBytes(kPinSection, PinKey(entry))) ++entry;
    if (entry > kMaxPins) {
      homeless.push_back(pin);
      continue;
    }
    ini.WriteString(kPinSection, PinKey(entry), pin.server.Text() + " " + pin.pin);
    held.push_back(pin);
  }
  return homeless;
}

}  // namespace channels
