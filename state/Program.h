#pragma once

#include <QRect>
#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/net/PinnedKey.h"

// What all the windows of one run of the program share, on the UI thread only: the built-in
// channel, the channel table, the settings file as the run knows it, and what is said once a run.
// Slot arrays are indexed 1..CHMax; index 0 is unused.

inline constexpr int CHMax = 12;

inline constexpr std::int32_t kDefaultRefreshMs = 30000;
inline constexpr int kDefaultImgW = 320;
inline constexpr int kDefaultImgH = 240;

// The developer's home page and the camera site's home page.
extern const std::string DevHPUrl;
extern const std::string CamHPUrl;
// Where the About box says the developer can be reached.
extern const std::string DevMailAddress;

// One user channel as the settings file keeps it: its URL as text and its refresh interval in
// milliseconds.
struct StoredChannel {
  std::string url;
  std::int32_t ms = 0;
  bool operator==(const StoredChannel&) const = default;
};
using ChannelList = std::vector<StoredChannel>;

// One key the user pinned for a server whose certificate the system does not trust.
struct StoredPin {
  TlsServer server;
  std::string pin;
  bool operator==(const StoredPin&) const = default;
};
using PinList = std::vector<StoredPin>;

// One viewer window the settings file remembers for the next start: the URL of its channel, its
// zoom level, its outer frame on the screen and whether it stays on top.
struct RememberedWindow {
  std::string url;
  int level = 4;
  QRect place;
  bool onTop = true;
  bool operator==(const RememberedWindow&) const = default;
};
using WindowList = std::vector<RememberedWindow>;

// What the run knows of its settings file, so that a save writes only the run's own change.
struct SettingsMemory {
  enum class Reading {
    kNone,        // not read (the start-up ended early): only the run's own channels are known
    kUnreadable,  // it could not be read: whatever it holds would be lost, so it is left alone
    kRead,
  };
  Reading reading = Reading::kNone;
  // The file held no channel when it was read: only then may closing offer to delete it.
  bool readNoChannel = false;
  // This run made the file, which was not there before.
  bool madeFile = false;
  // The user's channels as this run last read or wrote them; what the table differs from them
  // in is this run's change.
  ChannelList written;
  // The keys pinned for servers: those the file held when read, and those this run added.
  PinList pins;
  // The keys this run pinned that the file does not hold yet.
  PinList unsavedPins;
  // The servers the user has been asked about in this run, or whose certificate is being read
  // to ask: one question per server, never two open at once, none again after No.
  std::set<TlsServer> trustAsked;
  // The windows the file remembered when read, all of them the run's to keep or drop, or those
  // it last wrote; what the program ends with differs from them in the run's change.
  WindowList windows;
  // The windows beyond the first that the program has open as it ends, for the next save.
  std::optional<WindowList> windowsAtEnd;
};

struct Program {
  // Every value as at program load; DefUrl is NANOMIRU_DEFAULT_URL when that is set.
  Program();

  // The built-in camera's picture.
  std::string DefUrl;
  std::array<std::string, CHMax + 1> CHUrl;    // empty: no channel in that slot
  std::array<std::int32_t, CHMax + 1> CHTime;  // refresh interval, milliseconds
  // 1 once the message about a file not named .jpg/.jpeg has been shown.
  std::uint8_t ExtMsgFlg = 0;
  SettingsMemory settings;
};
