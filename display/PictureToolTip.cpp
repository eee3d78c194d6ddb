#include "display/FetchDisplay.h"
#include "platform/net/UrlText.h"

namespace display {

QString PictureToolTip(int slot, const std::string& url, const QDateTime& confirmed,
                       const std::string& note) {
  // The time comes first: Qt takes a tooltip for rich text by what its first line holds, and a
  // URL may hold anything that looks like a tag.
  return QStringLiteral("最終更新: ") + confirmed.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) +
         QStringLiteral("\nチャンネル ") + QString::number(slot) + QStringLiteral(": ") +
         QString::fromStdString(MaskUrlPassword(url)) +
         (note.empty() ? QString() : "\n" + QString::fromStdString(MaskUrlPassword(note)));
}

QString WaitingToolTip(int slot, const std::string& url, const QDateTime& confirmed,
                       const std::string& note, int openingSlot, const std::string& openingUrl) {
  // Plain text for Qt only while the first line is: it holds no URL.
  return QStringLiteral("以前の画像です。新しい画像を待っています。\n") +
         PictureToolTip(slot, url, confirmed, note) + QStringLiteral("\n接続中: チャンネル ") +
         QString::number(openingSlot) + QStringLiteral(": ") +
         QString::fromStdString(MaskUrlPassword(openingUrl));
}

}  // namespace display
