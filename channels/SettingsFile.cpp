#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "channels/ChannelMerge.h"
#include "channels/Channels.h"
#include "channels/PinMerge.h"
#include "channels/WindowMerge.h"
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

using Reading = SettingsMemory::Reading;

ChannelList TableChannels(const Program& program) {
  ChannelList channels;
  for (int n = 2; n <= CHMax && !program.CHUrl[n].empty(); ++n) {
    channels.push_back({program.CHUrl[n], program.CHTime[n]});
  }
  return channels;
}

std::string UnreadMessage(const TIniFile& ini) {
  return "iniファイルを読み込めません（" + ini.ReadFailure() + "）。\r\n" + ini.FileName() +
         "\r\nこのファイルは変更せず、今回のチャンネルは保存しません。";
}

// The masking rule is the one place that knows where a password stands in a URL.
bool HoldsPassword(const TIniFile& ini) {
  const auto masked = [](const std::string& url) { return MaskUrlPassword(url) != url; };
  for (const StoredChannel& channel : StoredChannels(ini)) {
    if (masked(channel.url)) return true;
  }
  for (const RememberedWindow& window : StoredWindows(ini)) {
    if (masked(window.url)) return true;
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

// What is said of the windows the program ends with when the file could not take them, for why.
std::string WindowsNotSaved(const std::string& why) {
  return "開いているウィンドウを次回のために保存できませんでした (" + why + ")。";
}

// Whether the windows the program ends with differ from those the file was last known to hold.
bool WindowsUnsaved(const SettingsMemory& memory) {
  return memory.windowsAtEnd && *memory.windowsAtEnd != memory.windows;
}

// Whether this run has anything to write: a change to its channels, a key it pinned, or the
// windows it ends with.
bool Unsaved(const Program& program) {
  return TableChannels(program) != program.settings.written ||
         !program.settings.unsavedPins.empty() || WindowsUnsaved(program.settings);
}

// What a file holds that makes it worth keeping: channels, pinned keys or remembered windows.
bool HoldsAnything(const TIniFile& ini) {
  return !StoredChannels(ini).empty() || !StoredPins(ini).empty() || !StoredWindows(ini).empty();
}

// Writes this run's change onto the file at path as it is now, under the lock that keeps other
// windows' saves from running between the read and the write. Returns the added channels that
// found no free slot; the keys pinned that found none stay unsaved. A file that cannot be read
// is left alone; unread then says why.
ChannelList MergeIntoFile(Program& program, const std::string& path, std::string& unread) {
  SettingsMemory& memory = program.settings;
  const FileLock lock(path);
  TIniFile ini(path);
  if (!ini.ReadFailure().empty()) {
    unread = UnreadMessage(ini);
    return {};
  }
  const ChannelList now = TableChannels(program);
  const std::string before = ini.Bytes();
  const ChannelList homeless = MergeChannelChanges(ini, memory.written, now);
  const PinList homelessPins = MergePinAdditions(ini, memory.unsavedPins);
  WindowList windows = memory.windows;
  if (memory.windowsAtEnd) {
    windows = *memory.windowsAtEnd;
    // A section that hand edits have filled leaves no entry for them; the rest is saved.
    for (const RememberedWindow& lost : MergeWindowChanges(ini, memory.windows, windows)) {
      std::fprintf(stderr, "nanomiru: no free entry to remember the window on %s\n",
                   MaskUrlPassword(lost.url).c_str());
      windows.erase(std::find(windows.begin(), windows.end(), lost));
    }
  }
  const bool existed = ini.Exists();
  if (memory.madeFile && existed && ini.Bytes() == MergeSettingsBytes({}, {}, {})) {
    // The file this run made holds nothing any more: the run leaves no file, as it found none.
    ini.Delete();
    memory.madeFile = false;
  } else if (ini.Bytes() != before && (existed || HoldsAnything(ini))) {
    // A file someone removed is not made again only to say that it holds no channel.
    ini.UpdateFile(HoldsPassword(ini));
    memory.madeFile = memory.madeFile || !existed;
  }
  memory.unsavedPins = homelessPins;
  memory.windows = windows;
  memory.windowsAtEnd.reset();
  memory.written = now;
  for (const StoredChannel& channel : homeless) {
    memory.written.erase(std::find(memory.written.begin(), memory.written.end(), channel));
  }
  return homeless;
}

// MergeIntoFile on the settings file; what went wrong is said once the lock is let go, a file
// that cannot be read only when mayTell.
// A pinned key the file cannot take never keeps the window open: it is trusted for this run
// only, which is said once; channels that cannot be saved are an error, as losing them would be.
void WriteChanges(Viewer v, bool mayTell) {
  SettingsMemory& memory = v.program.settings;
  std::string unread;
  ChannelList homeless;
  std::string failure;  // why the file could not be written, when only keys or windows were new
  try {
    homeless = MergeIntoFile(v.program, SettingsFilePath(), unread);
  } catch (const Error& error) {
    if (TableChannels(v.program) != memory.written) throw;
    failure = error.what();
  }
  if (!unread.empty() && mayTell) v.window.ShowMessage(unread);
  if (!memory.unsavedPins.empty() && unread.empty()) {
    v.window.ShowMessage(PinsNotSaved(memory.unsavedPins,
                                      failure.empty() ? "iniファイルに空きがありません" : failure));
    memory.unsavedPins.clear();
  }
  // The windows are only where things were: the program ends all the same, and says so.
  if (!failure.empty() && memory.windowsAtEnd) {
    if (mayTell) v.window.ShowMessage(WindowsNotSaved(failure));
    memory.windowsAtEnd.reset();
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
    return ini.Exists() && ini.ReadFailure().empty() && !HoldsAnything(ini);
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

void ReadPinnedKeys(Program& program) {
  program.settings.pins = StoredPins(TIniFile(SettingsFilePath()));
  program.settings.unsavedPins.clear();
  program.settings.trustAsked.clear();
}

std::string PinnedKey(const Program& program, const std::string& host, int port) {
  const TlsServer server{host, port};
  for (const StoredPin& pin : program.settings.pins) {
    if (pin.server == server) return pin.pin;
  }
  return {};
}

void PinKey(Program& program, const TlsServer& server, const std::string& pin) {
  SettingsMemory& memory = program.settings;
  std::erase_if(memory.pins, [&server](const StoredPin& kept) { return kept.server == server; });
  memory.pins.push_back({server, pin});
  memory.unsavedPins.push_back({server, pin});
}

void IniReadSub(Viewer v) {
  Program& program = v.program;
  SettingsMemory& memory = program.settings;
  const TIniFile ini(SettingsFilePath());
  const ChannelList stored = StoredChannels(ini);
  for (int n = 2; n <= CHMax; ++n) {
    const std::size_t index = static_cast<std::size_t>(n - 2);
    program.CHUrl[n] = index < stored.size() ? stored[index].url : std::string();
    program.CHTime[n] = index < stored.size() ? stored[index].ms : 0;
  }
  memory.written = TableChannels(program);
  if (!ini.ReadFailure().empty()) {
    memory.reading = Reading::kUnreadable;
    v.window.ShowMessage(UnreadMessage(ini));
    return;
  }
  memory.reading = Reading::kRead;
  memory.readNoChannel = stored.empty();
  memory.windows = StoredWindows(ini);
}

void SaveChannelChanges(Viewer v) {
  if (v.program.settings.reading == Reading::kUnreadable || !Unsaved(v.program)) return;
  WriteChanges(v, true);
}

void SaveChannels(Viewer v, bool mayAsk) {
  const SettingsMemory& memory = v.program.settings;
  if (memory.reading == Reading::kUnreadable) return;
  if (TableChannels(v.program).empty() && memory.written.empty() && memory.unsavedPins.empty() &&
      !WindowsUnsaved(memory)) {
    if (mayAsk && memory.reading == Reading::kRead && memory.readNoChannel) {
      OfferToDelete(v.window);
    }
    return;
  }
  WriteChanges(v, mayAsk);
}

void RememberWindows(Program& program, WindowList open) {
  program.settings.windowsAtEnd = std::move(open);
}

void PruneCachedPictures(const Program& program) {
  std::vector<std::string> urls;
  for (int n = 1; n <= CHMax; ++n) {
    if (!program.CHUrl[n].empty()) urls.push_back(program.CHUrl[n]);
  }
  PruneCache(urls);
}

}  // namespace channels
