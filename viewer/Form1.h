#pragma once

#include <QWidget>
#include <string>

#include "platform/feed/Feed.h"
#include "platform/picture/FreshRows.h"
#include "platform/ui/Timer.h"
#include "state/ViewerState.h"
#include "state/ViewerWindow.h"

class CertificateProbe;
struct ProbedCertificate;
class QAction;
class QLabel;
class QMenu;
class QPushButton;
class TDomEvent;
class TFeed;
class TImage;
class TToolBar;
class TUIWebBrowser;
class TVideoStream;
class ViewerProgram;

// How a window after the program's first opens: on slot, at zoom level, on top or not.
struct WindowStart {
  int slot = 1;
  std::uint8_t level = 4;
  bool onTop = true;
};

// A viewer window: a captionless, always-on-top frame with an 11-pixel toolbar over the
// picture. Its handlers forward to the channels and display subsystems over its viewer state,
// which reach the window back through ViewerWindow; the window commands are its own.
class TForm1 : public QWidget, public ViewerWindow {
  Q_OBJECT
 public:
  // The program's first window (FormCreate), of program, which outlives it.
  explicit TForm1(Program& program);
  // One more window of program (FormOpen); windows, when given, is the program's window list.
  TForm1(Program& program, const WindowStart& start, ViewerProgram* windows);
  ~TForm1() override;

  Program& program;
  ViewerState state;
  // The program's window list, which the commands that reach other windows go through; none
  // for a window made alone.
  ViewerProgram* windows = nullptr;
  // This window as the subsystems act on it.
  Viewer Self();

  // Components.
  TToolBar* ToolBar1;
  QLabel* ErrLbl;
  QPushButton* CapBtn;
  QLabel* SepLbl1;
  QPushButton* LBtn;
  QPushButton* SBtn;
  QWidget* ToolButton1;
  QPushButton* CHUpBtn;
  QPushButton* CHDownBtn;
  QLabel* SepLbl2;
  QPushButton* MinBtn;
  TImage* Image1;
  TUIWebBrowser* UIWebBrowser1;
  TVideoStream* Video1;  // the fetcher of live RTSP video channels
  TDomEvent* DomEvent1;
  TFeed* Feed1;  // the picture's feed: drives UIWebBrowser1, Video1, DomEvent1 and Probe1
  CertificateProbe* Probe1;  // reads the certificate of a server to ask the user about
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
  QAction* PopMnuNewWin = nullptr;
  QAction* PopMnuMin = nullptr;
  QAction* PopMnuFrntChk = nullptr;
  QAction* PopMnuHP = nullptr;
  QAction* P1 = nullptr;
  QAction* About1 = nullptr;
  QAction* Exit1 = nullptr;

  // Start-up: first fetch, refresh timer, zoom level, the user's channels.
  void FormCreate();
  // A later window's start: its channel's first fetch, refresh timer, zoom level and on-top.
  void FormOpen(const WindowStart& start);

  // Image fetch and display.
  void RefTimerTimer();
  void StpTimerTimer();
  void PopMnuRefClick();
  void PopMnuStpClick();
  // The feed brought a picture, or a fetch of it ended without one.
  void UIWebBrowser1DownloadComplete(const FeedPicture& picture);
  void UIWebBrowser1DownloadComplete(const FeedEnd& end);
  void Probe1Probed(const ProbedCertificate& probed);

  // Zoom levels.
  void FormLS();
  void LBtnClick();
  void SBtnClick();

  // Channels.
  void CHUpSub();
  void CHDownSub();
  void PopMnuUrlPlusClick();
  void PopMnuUrlElaseClick();
  // One more window beside this one, on the next channel no window shows.
  void PopMnuNewWinClick();
  // After a changed channel's first good picture: its size, then the channels saved.
  void ImgSizeCap();

  // Settings file.
  void IniReadSub();
  // Saves the user's channels; throws when they cannot be written (closing is then abandoned).
  void FormClose();
  // Closes as the window manager's close does, asking nothing, and ends the program even when
  // the channels cannot be saved (said on the standard error): a signal asks the process to end.
  void CloseOnSignal();

  // Window commands.
  void ToolBar1MouseDown(Qt::MouseButton button);
  void MinimizeClick();
  void PopMnuFrntChkClick();
  // 終了: the program ends with all its windows (a window made alone closes).
  void Exit1Click();
  // This window alone closes.
  void Image1DblClick();
  void About1Click();
  void PopMnuHPClick();
  void P1Click();
  void FormKeyDown(int key);

  // Snapshot.
  void CapBtnClick();

  // What the subsystems ask of the window.
  void SetTimerInterval(Timer timer, std::uint32_t milliseconds) override;
  std::uint32_t TimerInterval(Timer timer) const override;
  void SetTimerEnabled(Timer timer, bool enabled) override;
  void ShowPicture(TJPEGImage jpeg, const std::string& source, PictureDone done) override;
  void CheckPicture(TJPEGImage jpeg, PictureDone done) override;
  void ShowWaiting(int slot, const std::string& url) override;
  void ClearPicture() override;
  std::string PictureSource() const override;
  void SetPictureFill(bool fill) override;
  QSize PictureNaturalSize() const override;
  void ShowLoadOutcome(const std::string& failure, const std::string& note) override;
  void ResizeWindow(QSize outer) override;
  QSize AvailableArea() const override;
  void SetZoomInEnabled(bool enabled) override;
  void SetZoomOutEnabled(bool enabled) override;
  void ShowVideoPicture(const QImage& picture, QSize natural, const std::string& source) override;
  void ShowMessage(const std::string& text) override;
  bool AskWarning(const std::string& text) override;
  bool AskRiskyWarning(const std::string& text) override;
  std::string InputBox(const std::string& caption, const std::string& prompt,
                       const std::string& initial) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Build();
  void LayOut();
  TTimer* TimerFor(Timer timer) const;
  void BuildToolBar();
  void BuildMenu();
  void ConnectEvents();
  Qt::Edges FrameEdgesAt(const QPoint& position) const;

  bool closingOnSignal_ = false;
  FreshRows freshFrame_{*this};  // the sizing frame down a freshly resized window
  // What Image1's tooltip names: the second the picture was confirmed, and its channel.
  qint64 confirmedSecond_ = -1;
  int confirmedSlot_ = 0;
  std::string confirmedUrl_;
  std::string confirmedNote_;
};
