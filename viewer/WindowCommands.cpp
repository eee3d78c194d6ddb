#include <QAction>
#include <QCoreApplication>
#include <QWindow>

#include "display/FetchDisplay.h"
#include "platform/ui/DesktopLink.h"
#include "platform/ui/Dialogs.h"
#include "state/ViewerState.h"
#include "viewer/Form1.h"
#include "viewer/Version.h"
#include "viewer/ViewerProgram.h"

namespace {

// One row of the key map; letters arrive as the same key whatever the shift state.
struct KeyBinding {
  int key;
  void (TForm1::*action)();
};

const KeyBinding kKeyMap[] = {
    {Qt::Key_Left, &TForm1::SBtnClick},  {Qt::Key_J, &TForm1::SBtnClick},
    {Qt::Key_Right, &TForm1::LBtnClick}, {Qt::Key_L, &TForm1::LBtnClick},
    {Qt::Key_Up, &TForm1::CHUpSub},      {Qt::Key_I, &TForm1::CHUpSub},
    {Qt::Key_Down, &TForm1::CHDownSub},  {Qt::Key_K, &TForm1::CHDownSub},
};

}  // namespace

void TForm1::ToolBar1MouseDown(Qt::MouseButton button) {
  if (button == Qt::LeftButton && windowHandle()) windowHandle()->startSystemMove();
}

void TForm1::MinimizeClick() {
  showMinimized();
}

void TForm1::PopMnuFrntChkClick() {
  const bool onTop = windowFlags().testFlag(Qt::WindowStaysOnTopHint);
  // Changing the flag re-creates the native window: put it back where it was.
  const QRect place = geometry();
  const bool visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, !onTop);
  PopMnuFrntChk->setChecked(!onTop);
  setGeometry(place);
  if (visible) show();
  display::NavigateCurUrl(Self());
  display::ShowOpening(Self());
}

void TForm1::Exit1Click() {
  if (windows) {
    windows->Quit();
  } else {
    close();
  }
}

void TForm1::Image1DblClick() {
  close();
}

void TForm1::CloseOnSignal() {
  closingOnSignal_ = true;
  close();
  // Also ends the loop of any dialog open meanwhile.
  QCoreApplication::quit();
}

void TForm1::About1Click() {
  ::ShowMessage(std::string("ナノみる  ver.") + kProgramVersion + "\r\n\r\n" + DevHPUrl +
                "\r\n\r\nmailto: " + DevMailAddress);
}

void TForm1::PopMnuHPClick() {
  OpenUrlInBrowser(DevHPUrl);
}

void TForm1::P1Click() {
  OpenUrlInBrowser(CamHPUrl);
}

void TForm1::FormKeyDown(int key) {
  for (const KeyBinding& binding : kKeyMap) {
    if (binding.key == key) {
      (this->*binding.action)();
      return;
    }
  }
}
