#pragma once

#include <QWidget>
#include <string>

#include "platform/Timer.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class TDomEvent;
class TImage;
class TToolBar;
class TUIWebBrowser;

// The viewer's one window: a captionless, always-on-top frame with an 11-pixel toolbar over the
// picture. Its handlers live with their subsystems (display/, channels/, viewer/).
class TForm1 : public QWidget {
  Q_OBJECT
 public:
  TForm1();
  ~TForm1() override;

  // The sizes the layout was drawn for: frame on every side, toolbar height.
  static constexpr int kFrame = 3;
  static constexpr int kToolBarHeight = 11;

  // Components.
  TToolBar* ToolBar1;
  QLabel* ErrLbl;
  QPushButton* CapBtn;
  QLabel* SepLbl1;
  QPushButton* LBtn;
  QPushButton* SBtn;
  QPushButton* CHUpBtn;
  QPushButton* CHDownBtn;
  QLabel* SepLbl2;
  QPushButton* MinBtn;
  TImage* Image1;
  TUIWebBrowser* UIWebBrowser1;
  TDomEvent* DomEvent1;
  QMenu* PopupMenu1;
  TTimer* RefTimer;
  TTimer* StpTimer;

  // Menu items, in menu order (separators have no name).
  QAction* PopMnuRef = nullptr;
  QAction* PopMnuStp = nullptr;
  QAction* PopMnuCHUp = nullptr;
  QAction* PopMnuCHDown = nullptr;
  QAction* PopMnuUrlPlus = nullptr;
  QAction* PopMnuUrlElase = nullptr;
  QAction* PopMnuMin = nullptr;
  QAction* PopMnuFrntChk = nullptr;
  QAction* PopMnuHP = nullptr;
  QAction* P1 = nullptr;
  QAction* About1 = nullptr;
  QAction* Exit1 = nullptr;

  // Start-up: first fetch, refresh timer, zoom level, the user's channels.
  void FormCreate();

  // Image fetch and display.
  void NavigateCurUrl();
  void SetRefreshInterval(std::int32_t milliseconds);
  void RefTimerTimer();
  void StpTimerTimer();
  void PopMnuRefClick();
  void PopMnuStpClick();
  void UIWebBrowser1DownloadComplete();

  // Zoom levels.
  void FormLS();
  void LBtnClick();
  void SBtnClick();

  // Channels.
  void CHUpSub();
  void CHDownSub();
  void PopMnuUrlPlusClick();
  void PopMnuUrlElaseClick();
  void ImgSizeCap();

  // Settings file.
  void IniReadSub();
  // Saves the user's channels; throws when they cannot be written (closing is then abandoned).
  void FormClose();

  // Window commands.
  void ToolBar1MouseDown(Qt::MouseButton button);
  void MinimizeClick();
  void PopMnuFrntChkClick();
  void CloseClick();
  void About1Click();
  void PopMnuHPClick();
  void P1Click();
  void FormKeyDown(int key);

  // Snapshot.
  void CapBtnClick();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void ShowChangedChannel();
  void LayOut();
  void BuildToolBar();
  void BuildMenu();
  void ConnectEvents();
  Qt::Edges FrameEdgesAt(const QPoint& position) const;
};
