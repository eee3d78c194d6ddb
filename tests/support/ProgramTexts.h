#pragma once

#include <string>

// The program's own texts as a user reads them, written out once for every test that checks
// them, so that a changed word is noticed rather than copied.

// The channel table.
inline const std::string kNoFreeSlot =
    "チャンネルに空きがありません。\r\n"
    "チャンネルをひとつ削除してから、もう一度登録してください。";
inline const std::string kSecondsRange = "半角数字で5～300の数字を入力してください。";
inline const std::string kBuiltInUndeletable =
    "モカリンライブカムのチャンネルを削除することはできません。";
inline const std::string kNoPicture = "画像を取得できませんでした。";
inline const std::string kNavigateRefused = "UIWebBrowser1.Navigate(URL)";
inline const std::string kControlCharacters =
    "URLに改行などの制御文字が含まれています。\r\n"
    "制御文字を除いてから、もう一度登録してください。";
// The two input boxes of an added channel: caption and prompt.
inline const std::string kAskUrlCaption = "チャンネルを追加";
inline const std::string kAskUrlPrompt = "画像のURLを入力";
inline const std::string kAskSecondsCaption = "更新秒数";
inline const std::string kAskSecondsPrompt = "画像の更新秒数を指定　5～300";

// The question before a channel is deleted, naming it by shownUrl and its refresh seconds.
inline std::string DeleteQuestion(const std::string& shownUrl, int seconds) {
  return "以下のチャンネルを削除します。よろしいですか？\r\n\r\n\r\n" + shownUrl +
         "\r\n更新秒数：" + std::to_string(seconds) + "秒";
}

// The message about a downloaded file named with the extension ext instead of .jpg or .jpeg.
inline std::string WrongExtensionText(const std::string& ext) {
  return "画像ファイルの拡張子が「" + ext +
         "」となっています。\r\n\r\n"
         "『ナノみる』で表示できるのは、拡張子.jpgまたは.jpegの画像のみです。\r\n"
         ".jpgまたは.jpegの画像を指定しているのにその他の拡張子となっている場合は、\r\n"
         "InternetExplorerの設定が壊れている可能性があります。\r\n"
         "修正方法へのリンクは、『ナノみる』開発ＨＰに掲載してありますので、\r\n"
         "参照してください。";
}

// The settings file.
inline const std::string kDeleteFileQuestion =
    "モカリンライブカム以外のチャンネルが登録されていません。\r\n"
    "この場合、iniファイルは不要ですが、iniファイルを削除しますか？";
