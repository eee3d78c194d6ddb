#pragma once

#include <QSize>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "platform/feed/Feed.h"
#include "state/ViewerState.h"
#include "state/ViewerWindow.h"

// A window and its feed that record what the subsystems ask of them, as readable lines
// ("Navigate <url>", "RefTimer interval <ms>", "ShowMessage <text>" …), and answer dialogs from a
// queue (an unexpected dialog is answered "not OK", an input box with its initial text). The
// picture it "shows" is decoded for real, so a picture that does not decode fails as on screen.
class FakeWindow : public ViewerWindow, public Feed {
 public:
  // What a line of the record starts with, for finding the calls of one kind.
  std::vector<std::string> Calls(const std::string& prefix = {}) const;
  void Forget() { calls_.clear(); }
  // Adds a line of the test's own to the record, such as what a callback was asked.
  void Record(std::string line) { calls_.push_back(std::move(line)); }

  // Queues the answer to the next warning dialog or input box.
  void AnswerWarning(bool yes) { warnings_.push_back(yes); }
  void AnswerInput(const std::string& text) { inputs_.push_back(text); }
  // Makes Open throw for url (after starting its fetch), as the feed does for a URL it cannot
  // fetch.
  void RefuseNavigation(const std::string& url) { refused_.insert(url); }

  // The state the calls left behind.
  std::uint32_t interval[2] = {0, 0};
  bool enabled[2] = {false, false};
  bool fill = true;
  QSize pictureSize;  // natural size of the picture shown; empty when none
  std::string pictureSource;
  std::string errorMark;     // the failure shown, empty when "!" is clear
  bool awaitsVideo = false;  // what AwaitsFirstPicture answers
  std::string waiting;       // "slot url" of the channel ShowWaiting named, until an outcome
  QSize windowSize;
  // What AvailableArea answers: a screen larger than any window the zoom levels make.
  QSize availableArea{8192, 8192};

  // The feed: recorded as "Navigate <url>", "Refresh", "Stop", "Stop overdue", "Refuse <reason>",
  // "ProbeCertificate <host:port>" and "Snapshot <file>".
  void Open(const std::string& url) override;
  void Refresh() override;
  void Stop(bool overdue) override;
  void Refuse(const std::string& reason) override;
  // Open and Refresh each start a fetch with the next number.
  std::uint64_t CurrentFetch() const override { return fetch_; }
  bool AwaitsFirstPicture() const override { return awaitsVideo; }
  void Snapshot(const std::string& file) override;

  // What the feed says of its current fetch: a picture, or an end for reason.
  FeedPicture Picture(const std::string& url) const;
  FeedEnd End(const std::string& url, const std::string& reason) const;

  void SetTimerInterval(Timer timer, std::uint32_t milliseconds) override;
  std::uint32_t TimerInterval(Timer timer) const override {
    return interval[timer == Timer::Refresh ? 0 : 1];
  }
  void SetTimerEnabled(Timer timer, bool enabled) override;
  void ShowPicture(TJPEGImage jpeg, const std::string& source, PictureDone done) override;
  void CheckPicture(TJPEGImage jpeg, PictureDone done) override;
  void ShowVideoPicture(const QImage& picture, QSize natural, const std::string& source) override;
  void ShowWaiting(int slot, const std::string& url) override;
  void ClearPicture() override;
  std::string PictureSource() const override { return pictureSource; }
  void SetPictureFill(bool fill) override;
  QSize PictureNaturalSize() const override;
  void ShowLoadOutcome(const std::string& failure, const std::string& note) override;
  void ResizeWindow(QSize outer) override;
  QSize AvailableArea() const override { return availableArea; }
  void SetZoomInEnabled(bool enabled) override;
  void SetZoomOutEnabled(bool enabled) override;
  void ShowMessage(const std::string& text) override;
  bool AskWarning(const std::string& text) override;
  bool AskRiskyWarning(const std::string& text) override;
  void ProbeCertificate(const TlsServer& server) override;
  std::string InputBox(const std::string& caption, const std::string& prompt,
                       const std::string& initial) override;

 private:
  std::vector<std::string> calls_;
  std::deque<bool> warnings_;
  std::deque<std::string> inputs_;
  std::set<std::string> refused_;
  std::uint64_t fetch_ = 0;
};

// A program with one window's state, as at program load, for a logic test to act on through a
// FakeWindow; a test class derives from it and resets both in its init().
struct FakeViewer {
  Program P;
  ViewerState S;

  // The window as the operations act on it.
  Viewer On(FakeWindow& window) { return {P, S, window, window}; }
};
