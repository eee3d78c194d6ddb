#pragma once

#include <QSize>
#include <cstdint>
#include <functional>
#include <string>

class QImage;
class TJPEGImage;

// The main window's geometry, which the zoom levels add to the picture's size: the sizing
// frame on every side, and the toolbar above the picture.
inline constexpr int kFrame = 3;
inline constexpr int kToolBarHeight = 11;

// What the channel and display operations ask of a viewer window, and no more than what a window
// is: its picture, its two timers, its size and the screen area it may take, its zoom buttons,
// its "!" and its dialogs (where the picture comes from is the window's feed, Feed.h). The
// window implements it by driving its components; tests put a recording fake in its place and
// need no widget. For a slow picture, PictureDone runs as an event of its own: an error it
// raises is shown in the default error box.
class ViewerWindow {
 public:
  // The window's two timers: `RefTimer` and the watchdog `StpTimer`.
  enum class Timer { Refresh, Watchdog };

  virtual ~ViewerWindow() = default;

  virtual void SetTimerInterval(Timer timer, std::uint32_t milliseconds) = 0;
  // The interval timer has now.
  virtual std::uint32_t TimerInterval(Timer timer) const = 0;
  virtual void SetTimerEnabled(Timer timer, bool enabled) = 0;

  // What ShowPicture reports once its decode has ended: empty when the picture is shown,
  // otherwise why it could not be (the picture is then unchanged).
  using PictureDone = std::function<void(const std::string& error)>;
  // Shows jpeg in `Image1`, decoded at the size shown; source names the file it came from. A
  // picture quick to decode is decoded at once and done runs before this returns; a larger one
  // is decoded away from the UI thread and done runs later on it, unless a later ShowPicture,
  // CheckPicture or ClearPicture drops it first.
  virtual void ShowPicture(TJPEGImage jpeg, const std::string& source, PictureDone done) = 0;
  // Decodes jpeg only to check it and then empties the picture; done gets the error (the
  // picture is then unchanged), or empty. It is checked, and done runs, as ShowPicture decodes
  // and reports, and a later ShowPicture, CheckPicture or ClearPicture drops it the same way.
  virtual void CheckPicture(TJPEGImage jpeg, PictureDone done) = 0;
  // Shows a live video's picture, already decoded and scaled to the size shown, whose natural
  // size is natural; source names where it came from. Drops a picture still being decoded.
  virtual void ShowVideoPicture(const QImage& picture, QSize natural,
                                const std::string& source) = 0;
  // The picture on show is not what channel slot (url), being opened, sends: it is marked as not
  // live, dimmed with a tooltip naming the channel it comes from and slot, until the next
  // ShowLoadOutcome. Nothing is marked while no picture was ever shown.
  virtual void ShowWaiting(int slot, const std::string& url) = 0;
  // Empties the picture, dropping one still being decoded; the area keeps what it last drew.
  virtual void ClearPicture() = 0;
  // The file the picture shown was loaded from; empty while the picture is empty, and while a
  // new one is still being decoded (what is shown then is not what the last download brought).
  virtual std::string PictureSource() const = 0;
  // fill: the picture control fills the area below the toolbar, stretched; otherwise it sits at
  // its top-left at the picture's natural size.
  virtual void SetPictureFill(bool fill) = 0;
  // The natural size of the picture shown, from its header; 0 × 0 while the picture is empty.
  virtual QSize PictureNaturalSize() const = 0;

  // `ErrLbl`: "!" with failure as its reason, or cleared (and the picture marked fresh) when
  // failure is empty; then note, when not empty, is said in the picture's tooltip (a picture
  // shown whose cache copy could not be written).
  virtual void ShowLoadOutcome(const std::string& failure, const std::string& note) = 0;

  // Sets the window's outer size.
  virtual void ResizeWindow(QSize outer) = 0;
  // The largest outer size the window may take: the available area of the screen it is on
  // (without panels and docks).
  virtual QSize AvailableArea() const = 0;
  // The zoom buttons `LBtn` (in) and `SBtn` (out).
  virtual void SetZoomInEnabled(bool enabled) = 0;
  virtual void SetZoomOutEnabled(bool enabled) = 0;

  // The modal dialogs (see platform/ui/Dialogs.h).
  virtual void ShowMessage(const std::string& text) = 0;
  virtual bool AskWarning(const std::string& text) = 0;
  virtual bool AskRiskyWarning(const std::string& text) = 0;
  virtual std::string InputBox(const std::string& caption, const std::string& prompt,
                               const std::string& initial) = 0;
};
