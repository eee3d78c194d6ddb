#include <algorithm>
#include <string>
#include <vector>

#include "channels/ChannelMerge.h"
#include "channels/Channels.h"
#include "channels/PinMerge.h"
#include "platform/Error.h"
#include "platform/files/AppPaths.h"
#include "platform/files/FileLock.h"
#include "platform/files/IniFile.h"
#include "platform/net/UrlCache.h"
#include "platform/net/UrlText.h"
#include "state/ViewerState.h"
#include "state/ViewerWindow.h"

namespace channels {
namespace {

// What this run knows of the settings file.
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

ChannelList TableChannels() {
  ChannelList channels;
  for (int n = 2; n <= CHMax && !CHUrl[n].empty(); ++n) channels.push_back({CHUrl[n], CHTime[n]});
  return channels;
}

std::string UnreadMessage(const TIniFile& ini) {
  return "iniファイルを読み込めません（" + ini.ReadFailure() + "）。\r\n" + ini.FileName() +
         "\r\nこのファイルは変更せず、今回のチャンネルは保存しません。";
}

// The masking rule is the one place that knows where a password stands in a URL.
bool HoldsPassword(const ChannelList& channels) {
  for (const StoredChannel& channel : channels) {
    if (MaskUrlPassword(channel.url) != channel.url) return true;
  }
  return false;
}

// The error for channels that no free slot was left for; the file holds all others.
Error NoRoomFor(const ChannelList& homeless) {
  std::string text =
      "チャンネルに空きがないため、次のチャンネルを保存できませんでした。\r\n"
      "チャンネルをひとつ削除してから、もう一度閉じてください。\r\n";
  for (const StoredChannel& channel : homeless) text += "\r\n" + MaskUrlPassword(channel.url);
  return Error(text);
}

// What is said of pinned keys the file could not take, for why; the run keeps trusting them.
std::string PinsNotSaved(const PinList& homeless, const std::string& why) {
  std::string text = "次のサーバーの証明書の鍵を保存できませんでした (" + why +
                     ")。\r\n今回に限り信頼します。\r\n";
  for (const StoredPin& pin : homeless) text += "\r\n" + pin.server.Text();
  return text;
}

// Whether this run has anything to write: a change to its channels, or a key it pinned.
bool Unsaved() {
  return TableChannels() != written || !unsavedPins.empty();
}

// Writes this run's change onto the file at path as it is now, under the lock that keeps other
// windows' saves from running between the read and the write. Returns the added channels that
// found no free slot; the keys pinned that found none stay unsaved. A file that cannot be read
// is left alone; unread then says why.
ChannelList MergeIntoFile(const std::string& path, std::string& unread) {
  const FileLock lock(path);
  TIniFile ini(path);
  if (!ini.ReadFailure().empty()) {
    unread = UnreadMessage(ini);
    return {};
  }
  const ChannelList now = TableChannels();
  const std::string before = ini.Bytes();
  const ChannelList homeless = MergeChannelChanges(ini, written, now);
  const PinList homelessPins = MergePinAdditions(ini, unsavedPins);
  const ChannelList stored = StoredChannels(ini);
  const bool existed = ini.Exists();
  if (madeFile && existed && ini.Bytes() == MergeSettingsBytes({}, {}, {})) {
    // The file this run made holds nothing any more: the run leaves no file, as it found none.
    ini.Delete();
    madeFile = false;
  } else if (ini.Bytes() != before && (existed || !stored.empty() || !StoredPins(ini).empty())) {
    // A file someone removed is not made again only to say that it holds no channel.
    ini.UpdateFile(HoldsPassword(stored));
    madeFile = madeFile || !existed;
  }
  unsavedPins = homelessPins;
  written = now;
  for (const StoredChannel& channel : homeless) {
    written.erase(std::find(written.begin(), written.end(), channel));
  }
  return homeless;
}

// MergeIntoFile on the settings file; what went wrong is said once the lock is let go, a file
// that cannot be read only when mayTell.
// A pinned key the file cannot take never keeps the window open: it is trusted for this run
// only, which is said once; channels that cannot be saved are an error, as losing them would be.
void WriteChanges(ViewerWindow& window, bool mayTell) {
  std::string unread;
  ChannelList homeless;
  std::string pinsFailure;
  try {
    homeless = MergeIntoFile(SettingsFilePath(), unread);
  } catch (const Error& error) {
    if (TableChannels() != written) throw;
    pinsFailure = error.what();
  }
  if (!unread.empty() && mayTell) window.ShowMessage(unread);
  if (!unsavedPins.empty() && unread.empty()) {
    window.ShowMessage(PinsNotSaved(
        unsavedPins, pinsFailure.empty() ? "iniファイルに空きがありません" : pinsFailure));
    unsavedPins.clear();
  }
  if (!homeless.empty()) throw NoRoomFor(homeless);
}

// A file this run read and found no channel in is of no use; the user may delete it, unless
// another window has put channels in it since.
void OfferToDelete(ViewerWindow& window) {
  const std::string path = SettingsFilePath();
  const auto holdsNoChannel = [&path] {
    const TIniFile ini(path);
    // Keys pinned in it are still of use.
    return ini.Exists() && ini.ReadFailure().empty() && StoredChannels(ini).empty() &&
           StoredPins(ini).empty();
  };
  if (!holdsNoChannel() ||
      !window.AskWarning("モカリンライブカム以外のチャンネルが登録されていません。\r\n"
                         "この場合、iniファイルは不要ですが、iniファイルを削除しますか？")) {
    return;
  }
  const FileLock lock(path);
  if (holdsNoChannel()) TIniFile(path).Delete();
}

}  // namespace

void ForgetSettingsFile() {
  reading = Reading::kNone;
  readNoChannel = false;
  madeFile = false;
  written.clear();
  pins.clear();
  unsavedPins.clear();
}

void ReadPinnedKeys() {
  pins = StoredPins(TIniFile(SettingsFilePath()));
  unsavedPins.clear();
  ForgetTrustQuestions();
}

std::string PinnedKey(const std::string& host, int port) {
  const TlsServer server{host, port};
  for (const StoredPin& pin : pins) {
    if (pin.server == server) return pin.pin;
  }
  return {};
}

void PinKey(const TlsServer& server, const std::string& pin) {
  std::erase_if(pins, [&server](const StoredPin& kept) { return kept.server == server; });
  pins.push_back({server, pin});
  unsavedPins.push_back({server, pin});
}

void IniReadSub(ViewerWindow& window) {
  const TIniFile ini(SettingsFilePath());
  const ChannelList stored = StoredChannels(ini);
  for (int n = 2; n <= CHMax; ++n) {
    const std::size_t index = static_cast<std::size_t>(n - 2);
    CHUrl[n] = index < stored.size() ? stored[index].url : std::string();
    CHTime[n] = index < stored.size() ? stored[index].ms : 0;
  }
  written = TableChannels();
  if (!ini.ReadFailure().empty()) {
    reading = Reading::kUnreadable;
    window.ShowMessage(UnreadMessage(ini));
    return;
  }
  reading = Reading::kRead;
  readNoChannel = stored.empty();
}

void SaveChannelChanges(ViewerWindow& window) {
  if (reading == Reading::kUnreadable || !Unsaved()) return;
  WriteChanges(window, true);
}

void SaveChannels(ViewerWindow& window, bool mayAsk) {
  if (reading == Reading::kUnreadable) return;
  if (TableChannels().empty() && written.empty() && unsavedPins.empty()) {
    if (mayAsk && reading == Reading::kRead && readNoChannel) OfferToDelete(window);
    return;
  }
  WriteChanges(window, mayAsk);
}

void PruneCachedPictures() {
  std::vector<std::string> urls;
  for (int n = 1; n <= CHMax; ++n) {
    if (!CHUrl[n].empty()) urls.push_back(CHUrl[n]);
  }
  PruneCache(urls);
}

}  // namespace channels
