#include <algorithm>
#include <string>

#include "channels/Channels.h"
#include "display/FetchDisplay.h"
#include "display/Zoom.h"
#include "platform/files/IntConvert.h"
#include "platform/net/UrlCache.h"
#include "platform/net/UrlText.h"
#include "state/ViewerState.h"
#include "state/ViewerWindow.h"

namespace channels {
namespace {

constexpr int kMinSeconds = 5;
constexpr int kMaxSeconds = 300;

int LowestEmptyUserSlot() {
  for (int slot = 2; slot <= CHMax; ++slot) {
    if (CHUrl[slot].empty()) return slot;
  }
  return 0;
}

int HighestFilledSlot() {
  int slot = CHMax;
  while (slot > 1 && CHUrl[slot].empty()) --slot;
  return slot;
}

std::string DeleteQuestion(int slot) {
  return "以下のチャンネルを削除します。よろしいですか？\r\n\r\n\r\n" +
         MaskUrlPassword(CHUrl[slot]) + "\r\n更新秒数：" + std::to_string(CHTime[slot] / 1000) +
         "秒";
}

// Fetches the channel CHNo now names; when the fetcher refuses it, goes on fetching the one
// before.
void ShowChangedChannel(ViewerWindow& window) {
  CurUrl = CHUrl[CHNo];
  display::SetRefreshInterval(window, CHTime[CHNo]);
  try {
    display::NavigateCurUrl(window);
  } catch (const std::exception&) {
    window.ShowMessage("UIWebBrowser1.Navigate(URL)");
    CurUrl = CHUrl[CHPrev];
    display::SetRefreshInterval(window, CHTime[CHPrev]);
    try {
      display::NavigateCurUrl(window);
    } catch (const std::exception&) {
      // Refused before as well (a channel just added): it goes on failing as it did.
    }
  }
}

}  // namespace

void SetUpSlots() {
  CHUrl[1] = DefUrl;
  CHTime[1] = kDefaultRefreshMs;
  for (int n = 2; n <= CHMax; ++n) {
    CHUrl[n].clear();
    CHTime[n] = 0;
  }
}

void CHUpSub(ViewerWindow& window) {
  UpFlg = 1;
  AddFlg = 0;
  CHPrev = CHNo;
  CHNo = (CHNo == CHMax || CHUrl[CHNo + 1].empty()) ? 1 : CHNo + 1;
  ShowChangedChannel(window);
}

void CHDownSub(ViewerWindow& window) {
  DownFlg = 1;
  AddFlg = 0;
  CHPrev = CHNo;
  CHNo = CHNo == 1 ? HighestFilledSlot() : CHNo - 1;
  ShowChangedChannel(window);
}

void AddChannel(ViewerWindow& window) {
  const int slot = LowestEmptyUserSlot();
  if (slot == 0) {
    window.ShowMessage(
        "チャンネルに空きがありません。\r\n"
        "チャンネルをひとつ削除してから、もう一度登録してください。");
    return;
  }
  const std::string url = window.InputBox("チャンネルを追加", "画像のURLを入力", "");
  if (url.empty()) return;
  // Pasted line breaks would otherwise reach the settings file as keys of their own.
  if (HasControlCharacter(url)) {
    window.ShowMessage(
        "URLに改行などの制御文字が含まれています。\r\n"
        "制御文字を除いてから、もう一度登録してください。");
    return;
  }
  const std::string secondsText = window.InputBox("更新秒数", "画像の更新秒数を指定　5～300", "");
  const std::int32_t seconds = StrToIntOrZero(secondsText);
  if (secondsText.empty() || seconds < kMinSeconds || seconds > kMaxSeconds) {
    window.ShowMessage("半角数字で5～300の数字を入力してください。");
    return;
  }
  AddFlg = 1;
  CHPrev = CHNo;
  CHNo = slot;
  CHUrl[CHNo] = url;
  CHTime[CHNo] = seconds * 1000;
  CurUrl = CHUrl[CHNo];
  display::SetRefreshInterval(window, CHTime[CHNo]);
  // Not guarded: a URL the fetcher refuses is said so, with the reason, and the channel stays,
  // failing as a camera that cannot be reached does.
  display::NavigateCurUrl(window);
}

void DeleteChannel(ViewerWindow& window) {
  if (CHNo == 1) {
    window.ShowMessage("モカリンライブカムのチャンネルを削除することはできません。");
    return;
  }
  const int slot = CHNo;
  const std::string url = CHUrl[slot];
  if (!window.AskWarning(DeleteQuestion(slot))) return;
  // Events run while the question is open; delete only the channel the user confirmed.
  if (CHNo != slot || CHUrl[slot] != url) return;
  RemoveSlot(slot);
  // Its picture stays in the cache only while another slot still shows that camera.
  if (std::find(CHUrl.begin(), CHUrl.end(), url) == CHUrl.end()) RemoveCacheEntry(url);
  CHDownSub(window);
}

void RemoveSlot(int slot) {
  CHUrl[slot].clear();
  for (int j = slot + 1; j <= CHMax; ++j) {
    CHUrl[j - 1] = CHUrl[j];
    CHUrl[j].clear();
    CHTime[j - 1] = CHTime[j];
    CHTime[j] = 0;
  }
}

void ImgSizeCap(ViewerWindow& window) {
  const QSize natural = window.PictureNaturalSize();
  if (natural.width() != 0 && natural.height() != 0) {
    ImgW = natural.width();
    ImgH = natural.height();
    CHPrev = CHNo;
    // A picture left unstretched by a channel that showed none fills the window again.
    window.SetPictureFill(true);
    AddFlg = 0;
    UpFlg = 0;
    DownFlg = 0;
    display::ApplyZoomLevel(window);
    return;
  }
  // Unstretched until a channel's picture is captured.
  window.SetPictureFill(false);
  window.ShowMessage("画像を取得できませんでした。");
  if (AddFlg == 1) {
    CHUrl[CHNo].clear();
    AddFlg = 0;
    CHNo = CHPrev;
    CurUrl = CHUrl[CHNo];
    display::SetRefreshInterval(window, CHTime[CHNo]);
    window.SetPictureFill(true);
    display::NavigateCurUrl(window);
    display::ApplyZoomLevel(window);
  } else if (UpFlg == 1) {
    CHUpSub(window);
  } else {
    CHDownSub(window);
  }
}

}  // namespace channels
