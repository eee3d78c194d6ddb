#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/Program.h"

class TIniFile;

// The viewer windows a program had open beyond its first when it ended, as the settings file
// keeps them for the next start: a section of their own, one entry per window, "x y width
// height level on-top url". Pure: no dialogs, no disk.
namespace channels {

using ::RememberedWindow;
using ::WindowList;

// The window an entry's value gives, or nothing when it is none: four whole numbers for the
// frame (a side of 1 to limits::kWindowCoordinate, a corner as far at most from the origin), a
// level of 1..10, 1 or 0 for on top, and a URL, each after one blank.
std::optional<RememberedWindow> ParseRememberedWindow(std::string_view value);

// The valid windows ini holds, in entry order; entries that are no window are passed over.
WindowList StoredWindows(const TIniFile& ini);

// Writes onto ini, which holds the file as it is now, the change a program made from `before`
// (the windows it took over from the file, or last wrote) to `after` (those open now): each
// window of before that after lacks is taken out of its entry when the file still holds it,
// each window of after that before lacks goes into the first free entry. Every other entry keeps
// its bytes, also one that is no window. Returns the windows that found no free entry (not
// written).
WindowList MergeWindowChanges(TIniFile& ini, const WindowList& before, const WindowList& after);

// A remembered window to bring back on the slot that holds its channel now.
struct RestoredWindow {
  int slot = 1;
  RememberedWindow window;
};

// The windows of stored to bring back, in order: each on the first slot of urls that holds its
// URL, one whose channel is gone left out; limits::kRestoredWindows at most.
std::vector<RestoredWindow> WindowsToRestore(const WindowList& stored,
                                             const std::array<std::string, CHMax + 1>& urls);

}  // namespace channels
