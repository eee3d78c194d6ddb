#include <string>

#include "channels/UrlText.h"
#include "platform/Dialogs.h"
#include "platform/ImageControl.h"
#include "platform/IntConvert.h"
#include "viewer/Form1.h"
#include "viewer/ViewerState.h"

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

}  // namespace

void TForm1::CHUpSub() {
  UpFlg = 1;
  AddFlg = 0;
  CHPrev = CHNo;
  CHNo = (CHNo == CHMax || CHUrl[CHNo + 1].empty()) ? 1 : CHNo + 1;
  ShowChangedChannel();
}

void TForm1::CHDownSub() {
  DownFlg = 1;
  AddFlg = 0;
  CHPrev = CHNo;
  CHNo = CHNo == 1 ? HighestFilledSlot() : CHNo - 1;
  ShowChangedChannel();
}

void TForm1::ShowChangedChannel() {
  CurUrl = CHUrl[CHNo];
  SetRefreshInterval(CHTime[CHNo]);
  try {
    NavigateCurUrl();
  } catch (const std::exception&) {
    // The fetcher still holds the previous channel: keep fetching that one.
    ShowMessage("UIWebBrowser1.Navigate(URL)");
    CurUrl = CHUrl[CHPrev];
    SetRefreshInterval(CHTime[CHPrev]);
  }
}

void TForm1::PopMnuUrlPlusClick() {
  const int slot = LowestEmptyUserSlot();
  if (slot == 0) {
    ShowMessage(
        "チャンネルに空きがありません。\r\n"
        "チャンネルをひとつ削除してから、もう一度登録してください。");
    return;
  }
  const std::string url = InputBox("チャンネルを追加", "画像のURLを入力", "");
  if (url.empty()) return;
  const std::string secondsText = InputBox("更新秒数", "画像の更新秒数を指定　5～300", "");
  const std::int32_t seconds = StrToIntOrZero(secondsText);
  if (secondsText.empty() || seconds < kMinSeconds || seconds > kMaxSeconds) {
    ShowMessage("半角数字で5～300の数字を入力してください。");
    return;
  }
  AddFlg = 1;
  CHPrev = CHNo;
  CHNo = slot;
  CHUrl[CHNo] = url;
  CurUrl = CHUrl[CHNo];
  CHTime[CHNo] = seconds * 1000;
  SetRefreshInterval(seconds * 1000);
  NavigateCurUrl();
}

void TForm1::PopMnuUrlElaseClick() {
  if (CHNo == 1) {
    ShowMessage("モカリンライブカムのチャンネルを削除することはできません。");
    return;
  }
  const int slot = CHNo;
  const std::string url = CHUrl[slot];
  if (!AskWarning(DeleteQuestion(slot))) return;
  // Events run while the question is open; delete only the channel the user confirmed.
  if (CHNo != slot || CHUrl[slot] != url) return;
  CHUrl[slot].clear();
  for (int j = slot + 1; j <= CHMax; ++j) {
    CHUrl[j - 1] = CHUrl[j];
    CHUrl[j].clear();
    CHTime[j - 1] = CHTime[j];
    CHTime[j] = 0;
  }
  CHDownSub();
}

void TForm1::ImgSizeCap() {
  Image1->SetAlignClient(false);
  Image1->SetStretch(false);
  const int width = Image1->width();
  const int height = Image1->height();
  if (width != 0 && height != 0) {
    ImgW = width;
    ImgH = height;
    CHPrev = CHNo;
    Image1->SetAlignClient(true);
    Image1->SetStretch(true);
    AddFlg = 0;
    UpFlg = 0;
    DownFlg = 0;
    FormLS();
    return;
  }
  ShowMessage("画像を取得できませんでした。");
  if (AddFlg == 1) {
    CHUrl[CHNo].clear();
    AddFlg = 0;
    CHNo = CHPrev;
    CurUrl = CHUrl[CHNo];
    SetRefreshInterval(CHTime[CHNo]);
    Image1->SetAlignClient(true);
    Image1->SetStretch(true);
    NavigateCurUrl();
    FormLS();
  } else if (UpFlg == 1) {
    CHUpSub();
  } else {
    CHDownSub();
  }
}
