#pragma once

#include <cstdint>
#include <string>

#include "state/Program.h"

class Feed;
class ViewerWindow;

// One viewer window's state: the channel it shows and its picture's natural size, its zoom
// level and the flags of a pending channel change. Every window has its own; the channel table
// they step through is the program's. UI thread only.
struct ViewerState {
  std::string CurUrl;  // URL of the channel now shown
  int ImgW = 0;        // natural size of the current channel's picture
  int ImgH = 0;
  int CHNo = 1;              // slot shown
  int CHPrev = 1;            // slot shown before the last change; == CHNo once its size is captured
  std::uint8_t SizeLv = 4;   // zoom level, 1..10 between operations
  std::uint8_t AddFlg = 0;   // a just-added channel, still shown, awaits its first size
  std::uint8_t UpFlg = 0;    // a channel-up change awaits a new channel's size
  std::uint8_t DownFlg = 0;  // a channel-down change awaits a new channel's size
  // The parts of the channel's live stream refused in a row since the last one shown.
  int refusedParts = 0;
};

// One viewer window as the subsystems act on it: the program it belongs to, its state, the
// window, and the feed of its picture. A bundle of references, passed by value.
struct Viewer {
  Program& program;
  ViewerState& state;
  ViewerWindow& window;
  Feed& feed;
};
