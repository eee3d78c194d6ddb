// Writes a colour-block JPEG (red, green, blue, white quadrants) for the real-window tests.
#include <QCoreApplication>
#include <QFile>
#include <cstdio>

#include "platform/Error.h"
#include "tests/support/JpegMaker.h"

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  bool widthOk = false;
  bool heightOk = false;
  // Both flags stay false when the argument count is wrong, so missing arguments and text that is
  // no number end alike in the usage message, and args[3] is read only when it exists.
  const int width = args.size() == 4 ? args[1].toInt(&widthOk) : 0;
  const int height = args.size() == 4 ? args[2].toInt(&heightOk) : 0;
  if (!widthOk || !heightOk || width < 2 || height < 2) {
    std::fprintf(stderr, "usage: nanomiru-e2e-jpeg WIDTH HEIGHT FILE\n");
    // Exit code 2 means wrong arguments; 1 means that making or writing the picture failed.
    return 2;
  }
  try {
    QFile file(args[3]);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(MakeJpeg(ColourBlocks(width, height), 95)) < 0) {
      std::fprintf(stderr, "nanomiru-e2e-jpeg: cannot write %s\n", qPrintable(args[3]));
      return 1;
    }
  } catch (const Error& error) {
    std::fprintf(stderr, "nanomiru-e2e-jpeg: %s\n", error.what());
    return 1;
  }
  return 0;
}
