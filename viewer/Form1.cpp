#include "viewer/Form1.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QWindow>
#include <cstdio>

#include "channels/Channels.h"
#include "display/FetchDisplay.h"
#include "platform/Error.h"
#include "platform/feed/LiveFeed.h"
#include "platform/net/CertificateProbe.h"
#include "platform/net/PictureFetcher.h"
#include "platform/net/SnapshotDownload.h"
#include "platform/picture/ImageControl.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Guard.h"
#include "platform/video/VideoStream.h"
#include "state/ViewerState.h"
#include "viewer/Fonts.h"
#include "viewer/ToolBar.h"
#include "viewer/ViewerProgram.h"

namespace {

constexpr QPoint kDesignPosition(197, 112);
constexpr QSize kDesignClientSize(160, 131);
constexpr int kButtonHeight = 12;

// One toolbar control: where it sits and what it says.
struct ToolBarSlot {
  int x;
  int width;
  const char* caption;
};

QPushButton* MakeButton(QWidget* parent, const ToolBarSlot& slot) {
  auto* button = new QPushButton(QString::fromUtf8(slot.caption), parent);
  button->setGeometry(slot.x, 0, slot.width, kButtonHeight);
  button->setFont(ViewerFont(10));
  // The toolbar's buttons never take the keyboard focus, so every key reaches the key map.
  button->setFocusPolicy(Qt::NoFocus);
  button->setFlat(true);
  return button;
}

QLabel* MakeLabel(QWidget* parent, const ToolBarSlot& slot) {
  auto* label = new QLabel(QString::fromUtf8(slot.caption), parent);
  label->setGeometry(slot.x, 0, slot.width, kButtonHeight);
  label->setFont(ViewerFont(12));
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Qt::red);
  label->setPalette(palette);
  return label;
}

}  // namespace

TForm1::TForm1(Program& program)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), program(program) {
  Build();
  Guarded([this] { FormCreate(); });
}

TForm1::TForm1(Program& program, const WindowStart& start, ViewerProgram* windows)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      program(program),
      windows(windows) {
  Build();
  Guarded([&] { FormOpen(start); });
}

TForm1::~TForm1() = default;

void TForm1::Build() {
  setWindowTitle(QString::fromUtf8(kApplicationTitle));
  setFont(ViewerFont(11));
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  // paintEvent draws all the toolbar and the picture leave bare: a background filled beneath
  // them first would only touch every row of a large window twice.
  setAttribute(Qt::WA_OpaquePaintEvent);

  ToolBar1 = new TToolBar(this);
  BuildToolBar();
  Image1 = new TImage(this);
  UIWebBrowser1 = new TUIWebBrowser(this);
  Video1 = new TVideoStream(this);
  DomEvent1 = new TDomEvent(this);
  Probe1 = new CertificateProbe(this);
  Feed1 = new TFeed(this, *UIWebBrowser1, *Video1, *DomEvent1, *Probe1);
  // The picture and the snapshot trust a server by the key the user pinned for it, if any.
  const auto pins = [&program = program](const std::string& host, int port) {
    return channels::PinnedKey(program, host, port);
  };
  UIWebBrowser1->SetPins(pins);
  DomEvent1->SetPins(pins);
  RefTimer = new TTimer(this);
  StpTimer = new TTimer(this);
  PopupMenu1 = new QMenu(this);
  BuildMenu();
  ToolBar1->SetPopupMenu(PopupMenu1);
  ConnectEvents();

  move(kDesignPosition);
  resize(kDesignClientSize + QSize(2 * kFrame, 2 * kFrame));
  LayOut();
  SetDialogOwner(this);
}

Viewer TForm1::Self() {
  return {program, state, *this, *Feed1};
}

void TForm1::BuildToolBar() {
  // One style for all the buttons: small enough for the 12-pixel strip.
  ToolBar1->setStyleSheet(
      "QPushButton { padding: 0px; margin: 0px; border: 1px solid palette(mid);"
      " background: palette(button); }"
      "QPushButton:pressed { background: palette(mid); }"
      "QPushButton:disabled { color: palette(mid); }");
  ErrLbl = MakeLabel(ToolBar1, {0, 4, ""});
  CapBtn = MakeButton(ToolBar1, {4, 22, "Cap"});
  SepLbl1 = MakeLabel(ToolBar1, {26, 4, " "});
  LBtn = MakeButton(ToolBar1, {30, 25, "←→"});
  SBtn = MakeButton(ToolBar1, {55, 25, "→←"});
  // The separator is a control of its own: its gap is no drag handle.
  ToolButton1 = new QWidget(ToolBar1);
  ToolButton1->setGeometry(80, 0, 8, kButtonHeight);
  CHUpBtn = MakeButton(ToolBar1, {88, 14, "↑"});
  CHDownBtn = MakeButton(ToolBar1, {102, 14, "↓"});
  SepLbl2 = MakeLabel(ToolBar1, {116, 4, " "});
  MinBtn = MakeButton(ToolBar1, {120, 20, "Min"});
}

void TForm1::ConnectEvents() {
  auto bind = [this](auto* sender, auto signal, void (TForm1::*handler)()) {
    connect(sender, signal, this,
            [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
  };
  bind(RefTimer, &TTimer::OnTimer, &TForm1::RefTimerTimer);
  bind(StpTimer, &TTimer::OnTimer, &TForm1::StpTimerTimer);
  bind(LBtn, &QPushButton::clicked, &TForm1::LBtnClick);
  bind(SBtn, &QPushButton::clicked, &TForm1::SBtnClick);
  bind(CHUpBtn, &QPushButton::clicked, &TForm1::CHUpSub);
  bind(CHDownBtn, &QPushButton::clicked, &TForm1::CHDownSub);
  bind(MinBtn, &QPushButton::clicked, &TForm1::MinimizeClick);
  bind(CapBtn, &QPushButton::clicked, &TForm1::CapBtnClick);
  bind(Image1, &TImage::DoubleClicked, &TForm1::Image1DblClick);
  connect(Feed1, &TFeed::Picture, this, [this](const FeedPicture& picture) {
    Guarded([&] { UIWebBrowser1DownloadComplete(picture); });
  });
  connect(Feed1, &TFeed::Ended, this,
          [this](const FeedEnd& end) { Guarded([&] { UIWebBrowser1DownloadComplete(end); }); });
  // A zoom step only changes the size the video's pictures are scaled to.
  connect(Image1, &TImage::ShownSizeChanged, this,
          [this] { Feed1->SetShownSize(Image1->ShownSize()); });
  // A snapshot that could not be saved is reported as any other failure is.
  connect(DomEvent1, &TDomEvent::Finished, this, [this](bool ok) {
    Guarded([&] {
      if (!ok) throw Error(DomEvent1->Failure());
    });
  });
  connect(Probe1, &CertificateProbe::Probed, this,
          [this](const ProbedCertificate& probed) { Guarded([&] { Probe1Probed(probed); }); });
  connect(ToolBar1, &TToolBar::MouseDown, this,
          [this](Qt::MouseButton button) { Guarded([&] { ToolBar1MouseDown(button); }); });
}

void TForm1::FormCreate() {
  // Before the first fetch, which may already be of a server with a pinned key.
  channels::ReadPinnedKeys(program);
  state.CurUrl = program.DefUrl;
  state.ImgW = kDefaultImgW;
  state.ImgH = kDefaultImgH;
  display::SetRefreshInterval(Self(), kDefaultRefreshMs);
  display::NavigateCurUrl(Self());
  RefTimer->SetEnabled(true);
  FormLS();
  channels::SetUpSlots(program);
  IniReadSub();
  channels::PruneCachedPictures(program);
}

void TForm1::FormOpen(const WindowStart& start) {
  state.CHNo = start.slot;
  // A window on a user channel opens as if stepped up to it from slot 1: its first picture
  // gives the window its size, and a channel that gives none is passed by as channel up does.
  state.CHPrev = 1;
  state.UpFlg = start.slot == 1 ? 0 : 1;
  state.CurUrl = program.CHUrl[start.slot];
  state.ImgW = kDefaultImgW;
  state.ImgH = kDefaultImgH;
  state.SizeLv = start.level;
  // Before the window is first shown, the flag makes no native window anew.
  setWindowFlag(Qt::WindowStaysOnTopHint, start.onTop);
  PopMnuFrntChk->setChecked(start.onTop);
  display::SetRefreshInterval(Self(), program.CHTime[start.slot]);
  display::NavigateCurUrl(Self());
  RefTimer->SetEnabled(true);
  FormLS();
}

void TForm1::resizeEvent(QResizeEvent*) {
  freshFrame_.Reset();
  LayOut();
}

// Also called straight after a resize, which a hidden window only delivers when shown.
void TForm1::LayOut() {
  const int clientWidth = width() - 2 * kFrame;
  ToolBar1->setGeometry(kFrame, kFrame, clientWidth, kToolBarHeight);
  Image1->SetClientArea(
      QRect(kFrame, kFrame + kToolBarHeight, clientWidth, height() - 2 * kFrame - kToolBarHeight));
}

void TForm1::paintEvent(QPaintEvent* event) {
  // The sizing frame, and whatever of the client area the toolbar and the picture leave bare.
  // The frame's sides touch every row of a freshly resized window, so they follow the picture
  // down it band by band.
  QPainter painter(this);
  const QRect outer = rect();
  const QRect client = outer.adjusted(kFrame, kFrame, -kFrame, -kFrame);
  const QRect band = freshFrame_.Band(event->rect());
  painter.setClipRegion((QRegion(client) - ToolBar1->geometry() - Image1->geometry()) & band);
  painter.fillRect(client, palette().window());
  painter.setClipRegion((QRegion(outer) - QRegion(client)) & band);
  painter.fillRect(outer, palette().button());
  painter.setPen(palette().light().color());
  painter.drawLine(outer.topLeft(), outer.topRight());
  painter.drawLine(outer.topLeft(), outer.bottomLeft());
  painter.setPen(palette().shadow().color());
  painter.drawLine(outer.bottomLeft(), outer.bottomRight());
  painter.drawLine(outer.topRight(), outer.bottomRight());
}

Qt::Edges TForm1::FrameEdgesAt(const QPoint& position) const {
  Qt::Edges edges;
  if (position.x() < kFrame) edges |= Qt::LeftEdge;
  if (position.x() >= width() - kFrame) edges |= Qt::RightEdge;
  if (position.y() < kFrame) edges |= Qt::TopEdge;
  if (position.y() >= height() - kFrame) edges |= Qt::BottomEdge;
  return edges;
}

void TForm1::mousePressEvent(QMouseEvent* event) {
  const Qt::Edges edges = FrameEdgesAt(event->position().toPoint());
  if (event->button() == Qt::LeftButton && edges && windowHandle()) {
    windowHandle()->startSystemResize(edges);
  }
}

void TForm1::mouseMoveEvent(QMouseEvent* event) {
  const Qt::Edges edges = FrameEdgesAt(event->position().toPoint());
  const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
  const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
  if (horizontal && vertical) {
    const bool falling =
        edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge);
    setCursor(falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
  } else if (horizontal) {
    setCursor(Qt::SizeHorCursor);
  } else if (vertical) {
    setCursor(Qt::SizeVerCursor);
  } else {
    unsetCursor();
  }
}

void TForm1::keyPressEvent(QKeyEvent* event) {
  Guarded([&] { FormKeyDown(event->key()); });
  QWidget::keyPressEvent(event);
}

void TForm1::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Dialogs are shown over the window the user works in.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) SetDialogOwner(this);
  if (event->type() != QEvent::WindowStateChange) return;
  const bool wasMinimized =
      static_cast<QWindowStateChangeEvent*>(event)->oldState().testFlag(Qt::WindowMinimized);
  if (isMinimized() && !wasMinimized) Guarded([this] { display::Rest(Self()); });
  if (!isMinimized() && wasMinimized) Guarded([this] { display::Wake(Self()); });
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (closingOnSignal_) {
    try {
      FormClose();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "nanomiru: %s\n", error.what());
    }
  } else {
    bool saved = false;
    Guarded([&] {
      FormClose();
      saved = true;
    });
    if (!saved) {
      event->ignore();
      return;
    }
  }
  if (windows) windows->Closed(*this);
}

#include "moc_Form1.cpp"
