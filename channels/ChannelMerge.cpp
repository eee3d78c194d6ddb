/*
 * Decodes the channel section of an ini file into a list and writes one run's additions and
 * deletions back onto it. The merge takes two differences between the run's lists before and
 * after, applies them to what the file holds now, and rewrites every user slot. Raw bytes travel
 * beside the decoded values: channels are compared decoded but written back as stored.
 */
#include "channels/ChannelMerge.h"

#include <algorithm>
#include <optional>

#include "platform/Limits.h"
#include "platform/files/IniFile.h"
#include "platform/files/IntConvert.h"
#include "state/Program.h"

namespace channels {
namespace {

const std::string kSection = "Channel";

std::string UrlKey(int slot) {
  return "URL" + std::to_string(slot);
}
std::string TimeKey(int slot) {
  return "Time" + std::to_string(slot);
}

// A channel of the file with the bytes it is stored in, which go on unchanged to its new slot.
struct FileChannel {
  StoredChannel channel;
  std::string urlBytes;
  std::optional<std::string> timeBytes;
};

std::vector<FileChannel> FileChannels(const TIniFile& ini) {
  std::vector<FileChannel> found;
  for (int n = 2; n <= CHMax; ++n) {
    const std::string url = ini.ReadString(kSection, UrlKey(n), "");
    if (url.empty()) continue;
    // The non-empty URL shows that its key exists, so its bytes are dereferenced directly; the
    // time key may be absent and stays optional.
    found.push_back({{url, StoredTimeToMs(ini.ReadString(kSection, TimeKey(n), ""))},
                     *ini.ReadBytes(kSection, UrlKey(n)),
                     ini.ReadBytes(kSection, TimeKey(n))});
  }
  return found;
}

// The channels of from that are not in without, one for one, in from's order.
ChannelList Without(const ChannelList& from, ChannelList without) {
  ChannelList left;
  for (const StoredChannel& channel : from) {
    const auto match = std::find(without.begin(), without.end(), channel);
    if (match == without.end()) {
      left.push_back(channel);
    } else {
      // Each match uses up one entry: {A, A, B} without {A} leaves {A, B}, so a channel held twice
      // and deleted once stays once.
      without.erase(match);
    }
  }
  return left;
}

}  // namespace

std::int32_t StoredTimeToMs(const std::string& text) {
  const std::int32_t seconds = StrToIntOrZero(text);
  // The range is tested before the multiplication, so only accepted seconds are scaled; -5 gives
  // 0.
  return seconds < 0 || seconds > limits::kStoredRefreshSecondsMax ? 0 : seconds * 1000;
}

ChannelList StoredChannels(const TIniFile& ini) {
  ChannelList channels;
  for (const FileChannel& found : FileChannels(ini)) channels.push_back(found.channel);
  return channels;
}

ChannelList MergeChannelChanges(TIniFile& ini, const ChannelList& before,
                                const ChannelList& after) {
  std::vector<FileChannel> merged = FileChannels(ini);
  // Deletions go first so that the slots they free can take additions: with all 11 user slots
  // filled, one deletion and one addition still fit. A channel already gone from the file is
  // passed over.
  for (const StoredChannel& deleted : Without(before, after)) {
    const auto match = std::find_if(merged.begin(), merged.end(), [&](const FileChannel& kept) {
      return kept.channel == deleted;
    });
    if (match != merged.end()) merged.erase(match);
  }
  constexpr std::size_t kUserSlots = CHMax - 1;
  ChannelList homeless;
  for (const StoredChannel& added : Without(after, before)) {
    if (merged.size() == kUserSlots) {
      homeless.push_back(added);
    } else {
      merged.push_back({added, added.url, std::to_string(added.ms / 1000)});
    }
  }
  for (int n = 2; n <= CHMax; ++n) {
    const std::size_t index = static_cast<std::size_t>(n - 2);
    // Clearing the slots past the end removes old copies of channels that moved down: when three
    // channels become two, slot 4 must be emptied.
    if (index >= merged.size()) {
      ini.WriteString(kSection, UrlKey(n), "");
      ini.WriteString(kSection, TimeKey(n), "0");
      continue;
    }
    const FileChannel& channel = merged[index];
    ini.WriteString(kSection, UrlKey(n), channel.urlBytes);
    ini.WriteString(kSection, TimeKey(n),
                    channel.timeBytes.value_or(std::to_string(channel.channel.ms / 1000)));
  }
  return homeless;
}

// With empty bytes and lists this gives the shape of a file without channels, which MergeIntoFile
// compares against before deleting a file the run made.
std::string MergeSettingsBytes(std::string_view bytes, const ChannelList& before,
                               const ChannelList& after) {
  TIniFile ini({}, bytes);
  MergeChannelChanges(ini, before, after);
  return ini.Bytes();
}

}  // namespace channels
