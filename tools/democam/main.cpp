/*
 * Starts the demo camera from the command line: it reads the port, creates the server, prints the
 * picture's address and then serves from the event loop until the application quits. Exit code 2
 * means a bad port, 1 a server that could not start.
 */
#include <QCommandLineParser>
#include <QGuiApplication>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "tools/democam/DemoServer.h"

int main(int argc, char* argv[]) {
  // The camera draws text into images and never shows a window, so it needs no display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("nanomiru-democam"));

  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Serves a live demo camera picture on 127.0.0.1. "
                     "Prints the picture's URL as its first line."));
  parser.addHelpOption();
  const QCommandLineOption portOption(QStringLiteral("port"),
                                      QStringLiteral("Port to listen on; 0 picks a free one."),
                                      QStringLiteral("N"), QStringLiteral("8765"));
  parser.addOption(portOption);
  // Handles --help and unknown options itself by ending the program.
  parser.process(app);

  bool isNumber = false;
  const uint port = parser.value(portOption).toUInt(&isNumber);
  // The range is checked before the cast to 16 bits, where 65536 would turn into 0 and pick a free
  // port.
  if (!isNumber || port > 65535) {
    std::fprintf(stderr, "nanomiru-democam: --port needs a number from 0 to 65535\n");
    return 2;
  }

  std::unique_ptr<TDemoCamServer> server;
  try {
    server = std::make_unique<TDemoCamServer>(static_cast<quint16>(port));
  } catch (const std::runtime_error& error) {
    std::fprintf(stderr, "nanomiru-democam: %s\n", error.what());
    return 1;
  }
  // Scripts read this first line to learn the port.
  std::printf("%s\n", qPrintable(server->PictureUrl()));
  // Output to a pipe is usually buffered, and the event loop would keep the line from its reader.
  std::fflush(stdout);
  return app.exec();
}
