#include <string>
#include <vector>

#include "channels/Channels.h"
#include "platform/files/AppPaths.h"
#include "platform/files/IniFile.h"
#include "platform/files/IntConvert.h"
#include "platform/net/UrlCache.h"
#include "platform/net/UrlText.h"
#include "state/ViewerState.h"
#include "state/ViewerWindow.h"

namespace channels {
namespace {

const std::string kSection = "Channel";

// Longest refresh interval whose milliseconds still fit the 32-bit interval.
constexpr std::int32_t kMaxStoredSeconds = 2147483;

std::string UrlKey(int slot) {
  return "URL" + std::to_string(slot);
}
std::string TimeKey(int slot) {
  return "Time" + std::to_string(slot);
}

// Seconds as stored, in milliseconds; times that have no valid interval read as 0.
std::int32_t StoredTimeToMs(const std::string& text) {
  const std::int32_t seconds = StrToIntOrZero(text);
  return seconds < 0 || seconds > kMaxStoredSeconds ? 0 : seconds * 1000;
}

bool AnyUrlAbove(int slot) {
  for (int j = slot + 1; j <= CHMax; ++j) {
    if (!CHUrl[j].empty()) return true;
  }
  return false;
}

// Moves the stored channels down into slots 2, 3, … in their order, each with its own time.
void CloseGaps() {
  for (int i = 2; i < CHMax; ++i) {
    while (CHUrl[i].empty() && AnyUrlAbove(i)) {
      for (int j = i + 1; j <= CHMax; ++j) {
        CHUrl[j - 1] = CHUrl[j];
        CHUrl[j].clear();
        CHTime[j - 1] = CHTime[j];
      }
    }
  }
}

// Set when the settings file could not be read at start-up: whatever it holds would be lost, so
// the channels of this run are kept in memory only.
bool settingsFileUnread = false;

void TellSettingsFileUnread(ViewerWindow& window, const TIniFile& ini) {
  window.ShowMessage("iniファイルを読み込めません（" + ini.ReadFailure() + "）。\r\n" +
                     ini.FileName() +
                     "\r\nこのファイルは変更せず、今回のチャンネルは保存しません。");
}

// The masking rule is the one place that knows where a password stands in a URL.
bool TableHoldsPassword() {
  for (int n = 2; n <= CHMax; ++n) {
    if (MaskUrlPassword(CHUrl[n]) != CHUrl[n]) return true;
  }
  return false;
}

}  // namespace

void IniReadSub(ViewerWindow& window) {
  const TIniFile ini(SettingsFilePath());
  for (int n = 2; n <= CHMax; ++n) {
    CHUrl[n] = ini.ReadString(kSection, UrlKey(n), "");
    CHTime[n] = StoredTimeToMs(ini.ReadString(kSection, TimeKey(n), ""));
  }
  CloseGaps();
  settingsFileUnread = !ini.ReadFailure().empty();
  if (settingsFileUnread) TellSettingsFileUnread(window, ini);
}

void SaveChannels(ViewerWindow& window) {
  if (settingsFileUnread) return;
  TIniFile ini(SettingsFilePath());
  if (!ini.ReadFailure().empty()) {
    TellSettingsFileUnread(window, ini);
    return;
  }
  if (CHUrl[2].empty()) {
    if (ini.Exists() &&
        window.AskWarning("モカリンライブカム以外のチャンネルが登録されていません。\r\n"
                          "この場合、iniファイルは不要ですが、iniファイルを削除しますか？")) {
      ini.Delete();
    }
    return;
  }
  for (int n = 2; n <= CHMax; ++n) {
    ini.WriteString(kSection, UrlKey(n), CHUrl[n]);
    ini.WriteString(kSection, TimeKey(n), std::to_string(CHTime[n] / 1000));
  }
  ini.UpdateFile(TableHoldsPassword());
}

void PruneCachedPictures() {
  std::vector<std::string> urls;
  for (int n = 1; n <= CHMax; ++n) {
    if (!CHUrl[n].empty()) urls.push_back(CHUrl[n]);
  }
  PruneCache(urls);
}

}  // namespace channels
