#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QTemporaryFile>
#include <cstring>
#include <vector>

#include "bench/BareDecode.h"
#include "bench/BenchPictures.h"
#include "bench/BenchViewer.h"
#include "bench/Ratio.h"
#include "platform/picture/ImageControl.h"
#include "platform/picture/JpegImage.h"
#include "state/ViewerState.h"
#include "viewer/Form1.h"

namespace {

std::string Name(const char* what, const BenchPicture& picture) {
  return std::string(what) + "/" + picture.name.toStdString();
}

void Describe(benchmark::State& state, const BenchPicture& picture) {
  state.counters["bits_per_pixel"] = picture.BitsPerPixel();
}

// 1. TJPEGImage load and full decode against bare libjpeg on the same bytes.
void Decoder(benchmark::State& state, const BenchPicture& picture) {
  std::vector<unsigned char> pixels;
  QImage decoded;
  MeasureRatio(
      state,
      [&] {
        TJPEGImage jpeg;
        jpeg.LoadFromBytes(picture.jpeg);
        decoded = jpeg.Decode(1, std::move(decoded));
      },
      [&] { BareDecode(picture.jpeg, pixels); });
  Describe(state, picture);
}

// 2. What the completion handler does for a new picture, painting prepared included, against
// one bare full decode. Two URLs with their own cache files take turns, so each completion
// finds a picture other than the one shown.
void Completion(benchmark::State& state, const BenchPicture& picture, int level) {
  BenchViewer& viewer = BenchViewer::Get();
  TForm1& form = viewer.Form();
  const auto [first, second] = viewer.Serve(picture);
  viewer.Zoom(level, picture.width, picture.height);
  std::vector<unsigned char> pixels;
  bool atFirst = false;
  qint64 shown = 0;
  bool decodedEachTime = true;
  MeasureRatio(
      state,
      [&] {
        atFirst = !atFirst;
        form.state.CurUrl = atFirst ? first : second;
        form.UIWebBrowser1DownloadComplete(viewer.Unchanged(form.state.CurUrl));
        viewer.Settle();
        form.Image1->Prepared();
        decodedEachTime = decodedEachTime && form.Image1->Picture().cacheKey() != shown;
        shown = form.Image1->Picture().cacheKey();
      },
      [&] { BareDecode(picture.jpeg, pixels); });
  if (!decodedEachTime) state.SkipWithError("a completion did not decode");
  if (form.ErrLbl->text() == "!") state.SkipWithError("the picture was marked as failed");
  state.counters["decoded_width"] = form.Image1->Picture().width();
  Describe(state, picture);
}

// 3. A completion after a 304 (or identical bytes) against one bare full decode.
void Unchanged(benchmark::State& state, const BenchPicture& picture) {
  BenchViewer& viewer = BenchViewer::Get();
  TForm1& form = viewer.Form();
  const auto [first, second] = viewer.Serve(picture);
  viewer.Zoom(4, picture.width, picture.height);
  form.state.CurUrl = second;
  form.UIWebBrowser1DownloadComplete(viewer.Unchanged(form.state.CurUrl));
  viewer.Settle();
  form.Image1->Prepared();
  const qint64 shown = form.Image1->Picture().cacheKey();
  const qint64 prepared = form.Image1->Prepared().cacheKey();
  std::vector<unsigned char> pixels;
  MeasureRatio(
      state,
      [&] {
        form.UIWebBrowser1DownloadComplete(viewer.Unchanged(form.state.CurUrl));
        viewer.Settle();
        form.Image1->Prepared();
      },
      [&] { BareDecode(picture.jpeg, pixels); });
  if (form.Image1->Picture().cacheKey() != shown ||
      form.Image1->Prepared().cacheKey() != prepared) {
    state.SkipWithError("an unchanged picture was decoded or prepared again");
  }
  Describe(state, picture);
}

// 4. A repaint at a zoom level, once the picture is prepared, against a plain memcpy of as many
// pixels: of the whole window (frame, toolbar and picture, as on an expose), or of the picture
// control alone (what a refresh repaints), painted into an image of its size as into a backing
// store.
void Paint(benchmark::State& state, const BenchPicture& picture, int level, bool wholeWindow) {
  BenchViewer& viewer = BenchViewer::Get();
  TForm1& form = viewer.Form();
  const auto [first, second] = viewer.Serve(picture);
  form.state.CurUrl = second;
  form.UIWebBrowser1DownloadComplete(viewer.Unchanged(form.state.CurUrl));
  viewer.Settle();
  viewer.Zoom(level, picture.width, picture.height);
  viewer.Settle();
  QWidget& painted = wholeWindow ? static_cast<QWidget&>(form) : *form.Image1;
  QImage canvas(painted.size(), QImage::Format_RGB32);
  // Until every fresh row has had its turn, a paint covers only a band of a large window.
  for (int i = 0; i < 100; ++i) painted.render(&canvas);
  const qint64 prepared = form.Image1->Prepared().cacheKey();
  const std::vector<char> source(std::size_t(canvas.sizeInBytes()), 1);
  std::vector<char> copy(source.size());
  MeasureRatio(
      state, [&] { painted.render(&canvas); },
      [&] {
        std::memcpy(copy.data(), source.data(), copy.size());
        benchmark::ClobberMemory();
      });
  if (form.Image1->Prepared().cacheKey() != prepared) state.SkipWithError("prepared again");
  state.counters["width"] = painted.width();
  state.counters["height"] = painted.height();
}

// Preparing a half-size picture: QPainter::drawImage with smooth transformation (what the
// viewer does) against QImage::scaled.
void PrepareHalf(benchmark::State& state, const BenchPicture& picture) {
  TJPEGImage jpeg;
  jpeg.LoadFromBytes(picture.jpeg);
  const QImage source = jpeg.Decode();
  const QSize half = source.size() / 2;
  QImage target(half, QImage::Format_RGB32);
  QImage scaled;
  MeasureRatio(
      state,
      [&] {
        QPainter painter(&target);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), half), source);
      },
      [&] { scaled = source.scaled(half, Qt::IgnoreAspectRatio, Qt::SmoothTransformation); });
}

// bench, with any error it throws reported as the benchmark's failure.
template <class... Args>
auto Reported(void (*bench)(benchmark::State&, Args...)) {
  return [bench](benchmark::State& state, Args... args) {
    try {
      bench(state, args...);
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
    }
  };
}

void RegisterAll() {
  using benchmark::RegisterBenchmark;
  const auto& pictures = BenchPictures();
  for (const BenchPicture& picture : pictures) {
    RegisterBenchmark(Name("decoder", picture).c_str(), Reported(Decoder), picture)
        ->Unit(benchmark::kMillisecond);
  }
  for (const BenchPicture& picture : pictures) {
    for (int level : {8, 4}) {
      const std::string what = "completion_level" + std::to_string(level);
      RegisterBenchmark(Name(what.c_str(), picture).c_str(), Reported(Completion), picture, level)
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (const BenchPicture& picture : pictures) {
    RegisterBenchmark(Name("unchanged", picture).c_str(), Reported(Unchanged), picture)
        ->Unit(benchmark::kMillisecond);
  }
  for (const BenchPicture& picture : pictures) {
    if (picture.name != "1920x1080 typical") continue;
    RegisterBenchmark(Name("prepare_half", picture).c_str(), Reported(PrepareHalf), picture)
        ->Unit(benchmark::kMillisecond);
    for (const bool wholeWindow : {true, false}) {
      for (int level = 1; level <= 10; ++level) {
        const std::string what =
            (wholeWindow ? "paint_window_level" : "paint_picture_level") + std::to_string(level);
        RegisterBenchmark(Name(what.c_str(), picture).c_str(), Reported(Paint), picture, level,
                          wholeWindow)
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  // Benchmarks draw offscreen unless told otherwise: no display is needed. The offscreen screen
  // is 800 x 800 by default, and a window never grows beyond its screen, so every zoom level
  // above that would be measured at the capped size: the screen is made large enough for the
  // largest window here (level 10 of 1920 x 1080, or level 8 of 3840 x 2160: 3846 x 2177).
  QTemporaryFile screens;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    if (!screens.open()) return 1;
    screens.write(R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 4096, "height": 2400,
                      "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    screens.flush();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screens.fileName().toLocal8Bit());
  }
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RegisterAll();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
