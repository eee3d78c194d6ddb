#pragma once

#include <QRect>

// What the wall bench does to windows on the X display besides counting their frames: where a
// window is, moving it, and pressing keys in it, each through a connection of its own.
class WallScreen {
 public:
  // Throws std::runtime_error when the display cannot be opened.
  WallScreen();
  ~WallScreen();
  WallScreen(const WallScreen&) = delete;
  WallScreen& operator=(const WallScreen&) = delete;

  // window's place on the screen (its inside, without a window manager's frame).
  QRect Place(unsigned long window);
  // Asks for window's inside to move to corner.
  void Move(unsigned long window, QPoint corner);
  // Gives window the keyboard, and its program a moment to see it has: a program of several
  // windows takes a key as meant for the window that has the keyboard, whichever it came to.
  void Focus(unsigned long window);
  // Presses and lets go the key named keysym (as X names it: "Up", "Right") in window, once it
  // has the keyboard.
  void Press(unsigned long window, const char* keysym);
  // Gives window the keyboard, presses keysym in it and waits for the window's size to change:
  // milliseconds from the key's sending to the X server's report of the new size, or -1 when none
  // came within timeoutMs.
  double PressToResizeMs(unsigned long window, const char* keysym, int timeoutMs);

 private:
  void Send(unsigned long window, const char* keysym);

  struct Connection;
  Connection* x_;
};
