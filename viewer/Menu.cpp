#include <QMenu>

#include "platform/ui/Guard.h"
#include "viewer/Form1.h"

namespace {

// One row of the command menu; a row without an item is a separator line.
struct MenuRow {
  QAction* TForm1::*item;
  const char* caption;
  void (TForm1::*click)();
};

const MenuRow kMenu[] = {
    {&TForm1::PopMnuRef, "更新(&R)", &TForm1::PopMnuRefClick},
    {&TForm1::PopMnuStp, "中止(&S)", &TForm1::PopMnuStpClick},
    {nullptr, "-", nullptr},
    {&TForm1::PopMnuCHUp, "チャンネル変更(昇順)(&U)", &TForm1::CHUpSub},
    {&TForm1::PopMnuCHDown, "チャンネル変更(降順)(&D)", &TForm1::CHDownSub},
    {nullptr, "-", nullptr},
    {&TForm1::PopMnuUrlPlus, "チャンネルを追加(&P)", &TForm1::PopMnuUrlPlusClick},
    {&TForm1::PopMnuUrlElase, "このチャンネルを削除(&E)", &TForm1::PopMnuUrlElaseClick},
    {&TForm1::PopMnuNewWin, "新しいウィンドウで表示(&W)", &TForm1::PopMnuNewWinClick},
    {nullptr, "-", nullptr},
    {&TForm1::PopMnuMin, "最小化(&M)", &TForm1::MinimizeClick},
    {nullptr, "-", nullptr},
    {&TForm1::PopMnuFrntChk, "常に前面に表示(&F)", &TForm1::PopMnuFrntChkClick},
    {nullptr, "-", nullptr},
    {&TForm1::PopMnuHP, "「ナノみる」開発HPへ(&T)", &TForm1::PopMnuHPClick},
    {&TForm1::P1, "本家「モカリンライブカム」へ(&L)", &TForm1::P1Click},
    {nullptr, "-", nullptr},
    {&TForm1::About1, "バージョン情報(&V)", &TForm1::About1Click},
    {nullptr, "-", nullptr},
    {&TForm1::Exit1, "終了(&Q)", &TForm1::Exit1Click},
};

}  // namespace

void TForm1::BuildMenu() {
  for (const MenuRow& row : kMenu) {
    if (!row.item) {
      PopupMenu1->addSeparator();
      continue;
    }
    QAction* action = PopupMenu1->addAction(QString::fromUtf8(row.caption));
    this->*row.item = action;
    if (row.click) {
      // The handler runs inside Guarded, and the checked flag that triggered carries is dropped.
      connect(action, &QAction::triggered, this,
              [this, click = row.click] { Guarded([this, click] { (this->*click)(); }); });
    }
  }
  // Has to follow the loop, which sets this pointer. Ticking the item emits toggled, not
  // triggered, so PopMnuFrntChkClick does not run here.
  PopMnuFrntChk->setCheckable(true);
  PopMnuFrntChk->setChecked(true);
}
