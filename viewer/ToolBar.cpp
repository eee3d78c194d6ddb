#include "viewer/ToolBar.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

TToolBar::TToolBar(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TToolBar::SetPopupMenu(QMenu* menu) {
  if (popupMenu_) popupMenu_->removeEventFilter(this);
  popupMenu_ = menu;
  if (popupMenu_) popupMenu_->installEventFilter(this);
}

void TToolBar::mousePressEvent(QMouseEvent* event) {
  // Labels and the separator let presses through to the toolbar; they still stand there, so
  // the press is theirs and not the bare toolbar's.
  if (childAt(event->position().toPoint())) return;
  emit MouseDown(event->button());
}

void TToolBar::contextMenuEvent(QContextMenuEvent* event) {
  if (popupMenu_) popupMenu_->popup(event->globalPos());
}

// The menu opens on the press, under the pointer. When that press is the second of a double
// click, the double click that follows goes to the menu just opened, and a menu takes a press at
// its very corner for one outside it and closes: a quick second right click would open nothing.
bool TToolBar::eventFilter(QObject* watched, QEvent* event) {
  return watched == popupMenu_ && event->type() == QEvent::MouseButtonDblClick;
}

void TToolBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().button());
}

#include "moc_ToolBar.cpp"
