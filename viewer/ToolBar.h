#pragma once

#include <QWidget>

class QMenu;

// `ToolBar1`: the strip of buttons, and the drag handle where it is bare.
class TToolBar : public QWidget {
  Q_OBJECT
 public:
  explicit TToolBar(QWidget* parent = nullptr);

  // The menu a right click opens (not owned).
  void SetPopupMenu(QMenu* menu);

 signals:
  // A mouse button went down on the bare toolbar, not on one of its controls.
  void MouseDown(Qt::MouseButton button);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QMenu* popupMenu_ = nullptr;
};
