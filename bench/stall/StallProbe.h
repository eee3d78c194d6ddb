#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QString>
#include <functional>
#include <vector>

#include "tools/loopback/TestRtspServer.h"

// Hostile inputs fed to a live viewer, with the longest the UI thread was held meanwhile.

struct HostileInput {
  QString name;
  QString file;  // the name the picture is downloaded under
  std::function<QByteArray()> make;
  // When set, make gives a whole HTTP answer instead (a camera's stream), served over loopback
  // and fetched as a channel until it ends in "!".
  bool stream = false;
  // When set, an RTSP camera on loopback answering so, opened as a channel until it ends in "!"
  // (make and file are not used).
  TestRtspServer::Handler rtsp = nullptr;
  // When not empty, a stream's answer goes on with this again and again until the viewer hangs
  // up.
  QByteArray filler = {};
};

struct StallRow {
  QString input;
  double worstStallMs = 0;
  bool shown = false;  // the picture was shown; otherwise it was marked "!"
  int zoomSteps = 0;   // zoom keys pressed after it arrived, each followed by a paint
};

// The table the bench reports: huge and costly pictures, the scan bomb, a stream with a long
// boundary that never comes, a stream of scan bombs, hostile RTSP cameras, and HTTP answers made
// to hold the window as fast as a server can send them (a compressed stream, endless trailers,
// 1-byte chunks, an endless chunk extension, endless empty parts, a long boundary over a body
// like it).
std::vector<HostileInput> HostileInputs();

// Feeds each input to one viewer window (on the platform in use) as the completion of a channel
// change, then presses the zoom keys twice out and twice in, painting after each; a stream is
// fetched until it ends in "!" instead. Measures the worst heartbeat lateness over all of it.
std::vector<StallRow> MeasureStalls(const std::vector<HostileInput>& inputs);

// {"heartbeat_ms": …, "goal_ms": 100, "platform": Qt's platform, "cpus": the CPUs it may run
// on, "screen": "WxH" available, "stalls": [{"input", "worst_stall_ms", "outcome",
// "zoom_steps"}, …]}
QJsonDocument StallReport(const std::vector<StallRow>& rows);
