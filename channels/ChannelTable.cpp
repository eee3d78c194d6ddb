#include <algorithm>
#include <string>

#include "channels/Channels.h"
#include "display/FetchDisplay.h"
#include "display/Zoom.h"
#include "platform/Limits.h"
#include "platform/files/IntConvert.h"
#include "platform/net/UrlCache.h"
#include "platform/net/UrlText.h"
#include "state/ViewerState.h"
#include "state/ViewerWindow.h"

namespace channels {
namespace {

int LowestEmptyUserSlot(const Program& program) {
  for (int slot = 2; slot <= CHMax; ++slot) {
    if (program.CHUrl[slot].empty()) return slot;
  }
  return 0;
}

int HighestFilledSlot(const Program& program) {
  int slot = CHMax;
  while (slot > 1 && program.CHUrl[slot].empty()) --slot;
  return slot;
}

std::string DeleteQuestion(const Program& program, int slot) {
  return "以下のチャンネルを削除します。よろしいですか？\r\n\r\n\r\n" +
         MaskUrlPassword(program.CHUrl[slot]) + "\r\n更新秒数：" +
         std::to_string(program.CHTime[slot] / 1000) + "秒";
}

// Fetches the channel CHNo now names; when the fetcher refuses it, goes on fetching the one
// before.
void ShowChangedChannel(Viewer v) {
  ViewerState& s = v.state;
  s.CurUrl = v.program.CHUrl[s.CHNo];
  display::SetRefreshInterval(v, v.program.CHTime[s.CHNo]);
  try {
    display::NavigateCurUrl(v);
    display::ShowOpening(v);
  } catch (const std::exception&) {
    v.window.ShowMessage("UIWebBrowser1.Navigate(URL)");
    s.CurUrl = v.program.CHUrl[s.CHPrev];
    display::SetRefreshInterval(v, v.program.CHTime[s.CHPrev]);
    try {
      display::NavigateCurUrl(v);
    } catch (const std::exception&) {
      // Refused before as well (a channel just added): it goes on failing as it did.
    }
  }
}

}  // namespace

void SetUpSlots(Program& program) {
  program.CHUrl[1] = program.DefUrl;
  program.CHTime[1] = kDefaultRefreshMs;
  for (int n = 2; n <= CHMax; ++n) {
    program.CHUrl[n].clear();
    program.CHTime[n] = 0;
  }
}

void CHUpSub(Viewer v) {
  ViewerState& s = v.state;
  s.UpFlg = 1;
  s.AddFlg = 0;
  s.CHPrev = s.CHNo;
  s.CHNo = (s.CHNo == CHMax || v.program.CHUrl[s.CHNo + 1].empty()) ? 1 : s.CHNo + 1;
  ShowChangedChannel(v);
}

void CHDownSub(Viewer v) {
  ViewerState& s = v.state;
  s.DownFlg = 1;
  s.AddFlg = 0;
  s.CHPrev = s.CHNo;
  s.CHNo = s.CHNo == 1 ? HighestFilledSlot(v.program) : s.CHNo - 1;
  ShowChangedChannel(v);
}

void AddChannel(Viewer v) {
  ViewerWindow& window = v.window;
  const int slot = LowestEmptyUserSlot(v.program);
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
  if (secondsText.empty() || seconds < limits::kRefreshSecondsMin ||
      seconds > limits::kRefreshSecondsMax) {
    window.ShowMessage("半角数字で5～300の数字を入力してください。");
    return;
  }
  ViewerState& s = v.state;
  s.AddFlg = 1;
  s.CHPrev = s.CHNo;
  s.CHNo = slot;
  v.program.CHUrl[s.CHNo] = url;
  v.program.CHTime[s.CHNo] = seconds * 1000;
  s.CurUrl = v.program.CHUrl[s.CHNo];
  display::SetRefreshInterval(v, v.program.CHTime[s.CHNo]);
  // Not guarded: a URL the fetcher refuses is said so, with the reason, and the channel stays,
  // failing as a camera that cannot be reached does.
  display::NavigateCurUrl(v);
  display::ShowOpening(v);
}

int DeleteChannel(Viewer v) {
  ViewerState& s = v.state;
  if (s.CHNo == 1) {
    v.window.ShowMessage("モカリンライブカムのチャンネルを削除することはできません。");
    return 0;
  }
  const int slot = s.CHNo;
  const std::string url = v.program.CHUrl[slot];
  if (!v.window.AskWarning(DeleteQuestion(v.program, slot))) return 0;
  // Events run while the question is open; delete only the channel the user confirmed.
  if (s.CHNo != slot || v.program.CHUrl[slot] != url) return 0;
  RemoveSlot(v.program, slot);
  // Its picture stays in the cache only while another slot still shows that camera.
  const auto& urls = v.program.CHUrl;
  if (std::find(urls.begin(), urls.end(), url) == urls.end()) RemoveCacheEntry(url);
  CHDownSub(v);
  return slot;
}

void SlotRemoved(Viewer v, int slot) {
  ViewerState& s = v.state;
  if (s.CHPrev > slot) --s.CHPrev;
  if (s.CHNo > slot) {
    --s.CHNo;
  } else if (s.CHNo == slot) {
    CHDownSub(v);
  }
}

void RemoveSlot(Program& program, int slot) {
  program.CHUrl[slot].clear();
  for (int j = slot + 1; j <= CHMax; ++j) {
    program.CHUrl[j - 1] = program.CHUrl[j];
    program.CHUrl[j].clear();
    program.CHTime[j - 1] = program.CHTime[j];
    program.CHTime[j] = 0;
  }
}

void ImgSizeCap(Viewer v) {
  ViewerState& s = v.state;
  ViewerWindow& window = v.window;
  const QSize natural = window.PictureNaturalSize();
  if (natural.width() != 0 && natural.height() != 0) {
    s.ImgW = natural.width();
    s.ImgH = natural.height();
    s.CHPrev = s.CHNo;
    // A picture left unstretched by a channel that showed none fills the window again.
    window.SetPictureFill(true);
    s.AddFlg = 0;
    s.UpFlg = 0;
    s.DownFlg = 0;
    display::ApplyZoomLevel(v);
    return;
  }
  // Unstretched until a channel's picture is captured.
  window.SetPictureFill(false);
  window.ShowMessage("画像を取得できませんでした。");
  if (s.AddFlg == 1) {
    v.program.CHUrl[s.CHNo].clear();
    s.AddFlg = 0;
    s.CHNo = s.CHPrev;
    s.CurUrl = v.program.CHUrl[s.CHNo];
    display::SetRefreshInterval(v, v.program.CHTime[s.CHNo]);
    window.SetPictureFill(true);
    display::NavigateCurUrl(v);
    display::ApplyZoomLevel(v);
  } else if (s.UpFlg == 1) {
    CHUpSub(v);
  } else {
    CHDownSub(v);
  }
}

}  // namespace channels
