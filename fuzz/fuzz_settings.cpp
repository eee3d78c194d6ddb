// Any bytes as the settings file, read into the channel table by the viewer window's own reader
// and saved back by its close handler.
#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

#include "fuzz/FuzzChecks.h"
#include "platform/files/AppPaths.h"
#include "platform/ui/Dialogs.h"

namespace {

struct Harness {
  std::unique_ptr<QApplication> app;
  QTemporaryDir home;
  std::string settingsPath;
  std::unique_ptr<Program> program;
  std::unique_ptr<TForm1> form;
};

Harness* viewer = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The built-in channel points at nothing, so starting the window touches no network.
  setenv("NANOMIRU_DEFAULT_URL", "file:///nonexistent/nanomiru-fuzz.jpg", 1);
  viewer = new Harness;
  viewer->app = std::make_unique<QApplication>(*argc, *argv);
  const QByteArray home = viewer->home.path().toUtf8();
  setenv("HOME", home.constData(), 1);
  setenv("XDG_CACHE_HOME", (home + "/cache").constData(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").constData(), 1);
  viewer->settingsPath = (home + "/nanomiru.ini").toStdString();
  OverrideSettingsFilePath(viewer->settingsPath);
  SetDialogScript([](const DialogRequest&) { return DialogAnswer{}; });
  viewer->program = std::make_unique<Program>();
  viewer->form = std::make_unique<TForm1>(*viewer->program);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string fault = fuzz_checks::CheckSettingsBytes(
      *viewer->form, viewer->settingsPath, {reinterpret_cast<const char*>(data), size});
  if (!fault.empty()) qFatal("%s", fault.c_str());
  return 0;
}
