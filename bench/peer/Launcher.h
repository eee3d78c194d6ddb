#pragma once

#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>

// The programs compared, each started in its own empty home under a work folder.
class Launcher {
 public:
  // viewer and minimal are executables; the viewer is copied into a folder of its own so that
  // its settings file can be written beside it.
  Launcher(const QString& workFolder, const QString& viewer, const QString& minimal);

  // The viewer with its built-in channel at startUrl and, when channelUrl is not empty, a user
  // channel there refreshed every seconds.
  std::unique_ptr<QProcess> Viewer(const QString& startUrl, const QString& channelUrl = {},
                                   int seconds = 0);
  // The viewer with its built-in channel at startUrl and settings as its settings file.
  std::unique_ptr<QProcess> ViewerWithSettings(const QString& startUrl, const QByteArray& settings);
  // feh reloading url every seconds, zoomed into a window at place (by default the viewer's
  // level-4 size).
  std::unique_ptr<QProcess> Feh(const QString& url, int seconds,
                                const QRect& place = {0, 700, 960, 540});
  // mpv playing the stream at url in a window of size at corner, through its plain X output (on
  // a display without a GPU its cheapest).
  std::unique_ptr<QProcess> Mpv(const QString& url, QSize size, QPoint corner = {});
  // ffplay playing the stream at url in a window of size, through SDL's software renderer (on a
  // display without a GPU its cheapest).
  std::unique_ptr<QProcess> Ffplay(const QString& url, QSize size);
  // GStreamer's launcher playing the RTSP camera at url, decoded, converted and scaled to size
  // into its plain X output.
  std::unique_ptr<QProcess> GstLaunch(const QString& url, QSize size);
  // The minimal Qt program showing url where the viewer shows its first picture.
  std::unique_ptr<QProcess> Minimal(const QString& url);

  // Where each shows the middle of its picture first (the viewer also after its channel
  // change, at level 4 of 1920 × 1080), and the viewer's channel-up button.
  static constexpr QPoint kViewerFirstMiddle{280, 186};
  static constexpr QPoint kViewerChannelMiddle{680, 396};
  static constexpr QPoint kViewerChannelUp{295, 121};
  // Where the viewer's picture starts in its window: inside the sizing frame, below the toolbar.
  static constexpr QPoint kViewerPicture{3, 14};
  static constexpr QPoint kFehMiddle{480, 970};
  static constexpr QPoint kMinimalMiddle{280, 186};

 private:
  std::unique_ptr<QProcess> Start(const QString& program, const QStringList& arguments,
                                  const QString& startUrl = {},
                                  const QProcessEnvironment& extra = {});

  QString work_;
  QString viewer_;
  QString minimal_;
};
