/*
 * Reads pinned server keys from an ini section and adds new ones without touching the entries
 * already there. ParseStoredPin decodes one value, StoredPins applies it to the entries whose
 * names qualify, and MergePinAdditions uses that result to see which servers already have a pin
 * before it writes. Entry names are compared in lower case, so "pin1" and "Pin1" count as the same
 * entry.
 */
#include "channels/PinMerge.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>

#include "platform/Limits.h"
#include "platform/files/IniFile.h"

namespace channels {
namespace {

const std::string kPinSection = "PinnedKeys";

std::string PinKey(int entry) {
  return "Pin" + std::to_string(entry);
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Whether an entry's name is one a pin is kept under: "Pin" and a number, in any case.
bool IsPinName(const std::string& name) {
  // The size test keeps out a bare "Pin", which all_of would accept because it is true for an
  // empty range.
  return name.size() > 3 && Lower(name.substr(0, 3)) == "pin" &&
         std::all_of(name.begin() + 3, name.end(),
                     [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool IsHostCharacter(char c) {
  // Bytes above 0x7F fail whether char is signed or not: as negative values they miss the lower
  // bound, as positive ones the upper.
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
  // Splitting at the last colon keeps a host with colons of its own whole: "::1:443" gives host
  // "::1" and port 443.
  const std::size_t colon = where.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || !IsPublicKeyPin(pin)) return std::nullopt;
  const std::string_view host = where.substr(0, colon);
  const std::string_view portText = where.substr(colon + 1);
  if (!std::all_of(host.begin(), host.end(), IsHostCharacter)) return std::nullopt;
  int port = 0;
  const auto [end, error] =
      std::from_chars(portText.data(), portText.data() + portText.size(), port);
  // from_chars stops at the first character that is no digit, so "443x" yields 443 without an
  // error; only the end check rejects it. An empty port text is an error.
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
  std::set<std::string> seen;
  for (const auto& [name, value] : ini.Entries(kPinSection)) {
    // Of entries of one name the first counts, as for every other reader of the file.
    if (!IsPinName(name) || !seen.insert(Lower(name)).second) continue;
    // The name is already used up here, even if its value turns out to be no pin; a later entry of
    // the same name is then not read.
    const std::optional<StoredPin> pin = ParseStoredPin(value);
    if (pin && !HoldsPinFor(pins, pin->server)) pins.push_back(*pin);
  }
  return pins;
}

PinList MergePinAdditions(TIniFile& ini, const PinList& added) {
  PinList held = StoredPins(ini);
  PinList homeless;
  std::set<std::string> taken;
  // Names are collected whatever their values, so an entry that holds no valid pin is not
  // overwritten either.
  for (const auto& entry : ini.Entries(kPinSection)) taken.insert(Lower(entry.first));
  int entry = 1;
  for (const StoredPin& pin : added) {
    if (HoldsPinFor(held, pin.server)) continue;
    while (taken.count(Lower(PinKey(entry)))) ++entry;
    const std::string value = pin.server.Text() + " " + pin.pin;
    // A file grown past what is read back would lose every channel with the pin.
    const std::size_t line = kPinSection.size() + PinKey(entry).size() + value.size() + 6;
    // A refused pin leaves its entry number free, and the loop goes on, as a shorter pin may still
    // fit.
    if (ini.Bytes().size() + line > limits::kSettingsFileBytes) {
      homeless.push_back(pin);
      continue;
    }
    ini.WriteString(kPinSection, PinKey(entry), value);
    taken.insert(Lower(PinKey(entry)));
    // Counting the pin as held keeps a later one in added for the same server from getting a
    // second entry.
    held.push_back(pin);
  }
  return homeless;
}

}  // namespace channels
