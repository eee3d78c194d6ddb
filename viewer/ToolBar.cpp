#include "viewer/ToolBar.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

TToolBar::TToolBar(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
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

void TToolBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().button());
}
