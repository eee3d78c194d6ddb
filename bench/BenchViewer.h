#pragma once

#include <QString>
#include <memory>
#include <string>

#include "bench/BenchPictures.h"
#include "platform/net/DownloadOutcome.h"
#include "tests/support/ViewerFixture.h"
#include "tools/loopback/TestHttpServer.h"

class TForm1;

// A viewer window made as the program makes it (hidden, offscreen), fed by a loopback server
// in the same process, in a temporary home. One per process: the viewer state is global.
class BenchViewer {
 public:
  // The one viewer, made on first use with its first picture shown.
  static BenchViewer& Get();

  TForm1& Form() { return *form_; }

  // Downloads picture under two URLs (its first and second), then revalidates the second,
  // which the server answers with 304: a completion for the second is then an unchanged one.
  // Returns the two URLs.
  std::pair<std::string, std::string> Serve(const BenchPicture& picture);

  // Shows the window at zoom level for a natural size of width × height.
  void Zoom(int level, int width, int height);

  // Runs the event loop until a picture being decoded away from the UI thread has arrived and
  // is prepared at the size shown.
  void Settle();
  // What a refresh of url answered "not modified" hands the completion handler.
  FeedPicture Unchanged(const std::string& url) const;

 private:
  BenchViewer();
  // Makes S.CurUrl url and waits for the completion of a navigation, or of a refresh; returns
  // its outcome.
  DownloadOutcome Arrive(const std::string& url, bool refresh);

  TemporaryHome home_;
  ScriptedDialogs dialogs_;
  TestHttpServer server_;
  std::unique_ptr<TForm1> form_;
  int served_ = 0;
};
