#include "channels/WindowMerge.h"

#include <algorithm>
#include <charconv>

#include "display/Zoom.h"
#include "platform/Limits.h"
#include "platform/files/IniFile.h"

namespace channels {
namespace {

const std::string kWindowsSection = "Windows";

std::string EntryKey(int entry) {
  return "Window" + std::to_string(entry);
}

// The next field of text up to a blank, taken off text; nothing when there is no blank.
std::optional<std::string_view> TakeField(std::string_view& text) {
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const std::string_view field = text.substr(0, blank);
  text.remove_prefix(blank + 1);
  return field;
}

// The next field as a whole number from low to high.
std::optional<int> TakeNumber(std::string_view& text, int low, int high) {
  const std::optional<std::string_view> field = TakeField(text);
  if (!field || field->empty()) return std::nullopt;
  int number = 0;
  const char* end = field->data() + field->size();
  const auto [stop, error] = std::from_chars(field->data(), end, number);
  if (error != std::errc() || stop != end || number < low || number > high) return std::nullopt;
  return number;
}

std::string EntryText(const RememberedWindow& window) {
  const QRect& place = window.place;
  return std::to_string(place.x()) + " " + std::to_string(place.y()) + " " +
         std::to_string(place.width()) + " " + std::to_string(place.height()) + " " +
         std::to_string(window.level) + " " + (window.onTop ? "1" : "0") + " " + window.url;
}

// The windows of from that are not in without, one for one, in from's order.
WindowList Without(const WindowList& from, WindowList without) {
  WindowList left;
  for (const RememberedWindow& window : from) {
    const auto match = std::find(without.begin(), without.end(), window);
    if (match == without.end()) {
      left.push_back(window);
    } else {
      without.erase(match);
    }
  }
  return left;
}

bool IsFree(const TIniFile& ini, int entry) {
  const std::optional<std::string> bytes = ini.ReadBytes(kWindowsSection, EntryKey(entry));
  return !bytes || bytes->empty();
}

}  // namespace

std::optional<RememberedWindow> ParseRememberedWindow(std::string_view value) {
  constexpr int kFar = limits::kWindowCoordinate;
  // x, y, width, height, level, on top.
  constexpr int kRanges[6][2] = {{-kFar, kFar}, {-kFar, kFar}, {1, kFar},
                                 {1, kFar},     {1, kFar},     {0, 1}};
  int fields[6] = {};
  for (int field = 0; field < 6; ++field) {
    const std::optional<int> number = TakeNumber(value, kRanges[field][0], kRanges[field][1]);
    if (!number) return std::nullopt;
    fields[field] = *number;
  }
  if (value.empty() || !display::IsZoomLevel(fields[4])) return std::nullopt;
  return RememberedWindow{std::string(value), fields[4],
                          QRect(fields[0], fields[1], fields[2], fields[3]), fields[5] == 1};
}

WindowList StoredWindows(const TIniFile& ini) {
  WindowList windows;
  for (int entry = 1; entry <= limits::kRememberedWindowEntries; ++entry) {
    const std::optional<RememberedWindow> window =
        ParseRememberedWindow(ini.ReadString(kWindowsSection, EntryKey(entry), ""));
    if (window) windows.push_back(*window);
  }
  return windows;
}

WindowList MergeWindowChanges(TIniFile& ini, const WindowList& before, const WindowList& after) {
  for (const RememberedWindow& closed : Without(before, after)) {
    for (int entry = 1; entry <= limits::kRememberedWindowEntries; ++entry) {
      const std::string key = EntryKey(entry);
      if (ParseRememberedWindow(ini.ReadString(kWindowsSection, key, "")) == closed) {
        ini.WriteString(kWindowsSection, key, "");
        break;
      }
    }
  }
  WindowList homeless;
  int entry = 1;
  for (const RememberedWindow& opened : Without(after, before)) {
    while (entry <= limits::kRememberedWindowEntries && !IsFree(ini, entry)) ++entry;
    if (entry > limits::kRememberedWindowEntries) {
      homeless.push_back(opened);
      continue;
    }
    ini.WriteString(kWindowsSection, EntryKey(entry), EntryText(opened));
  }
  return homeless;
}

std::vector<RestoredWindow> WindowsToRestore(const WindowList& stored,
                                             const std::array<std::string, CHMax + 1>& urls) {
  std::vector<RestoredWindow> restored;
  for (const RememberedWindow& window : stored) {
    if (restored.size() == limits::kRestoredWindows) break;
    const auto slot = std::find(urls.begin() + 1, urls.end(), window.url);
    if (slot == urls.end()) continue;
    restored.push_back({static_cast<int>(slot - urls.begin()), window});
  }
  return restored;
}

}  // namespace channels
