#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "state/Program.h"

class TIniFile;

// The user's channels as the settings file keeps them, and how one run's changes are written
// onto a file another window or the user may have changed meanwhile. Pure: no dialogs, no disk.
namespace channels {

using ::ChannelList;
using ::StoredChannel;

// The interval a stored "Time" value gives, in milliseconds; 0 for anything that is no valid
// interval.
std::int32_t StoredTimeToMs(const std::string& text);

// The channels ini holds in slots 2..12, in slot order without the empty ones.
ChannelList StoredChannels(const TIniFile& ini);

// Writes onto ini, which holds the file as it is now, the changes a run made from `before` to
// `after`: each channel of before that after lacks is taken out of the file (when the file still
// holds it), each channel of after that before lacks is added after the file's channels. Every
// channel the file holds keeps the bytes it is stored in; all go to slots 2, 3, … in order, the
// slots after them empty. Returns the added channels that found no free slot (not written).
ChannelList MergeChannelChanges(TIniFile& ini, const ChannelList& before, const ChannelList& after);

// The settings file's bytes after MergeChannelChanges, from its bytes before.
std::string MergeSettingsBytes(std::string_view bytes, const ChannelList& before,
                               const ChannelList& after);

}  // namespace channels
