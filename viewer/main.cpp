#include <malloc.h>

#include <QApplication>
#include <QIcon>
#include <QSessionManager>

#include "platform/files/AppPaths.h"
#include "platform/ui/FontWarmup.h"
#include "platform/ui/Guard.h"
#include "platform/ui/ProgramDoor.h"
#include "platform/ui/TerminationSignals.h"
#include "state/Program.h"
#include "viewer/ViewerProgram.h"

namespace {

// Keeping a window above the others needs X11 stacking, which Wayland does not offer to
// programs; where the session has both, run on X11 unless the user chose a platform.
void PreferX11UnderWayland() {
  if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY") &&
      !qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "xcb");
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  // The network and host-lookup threads allocate little; sharing the main heap spares the
  // memory of arenas of their own.
  mallopt(M_ARENA_MAX, 1);
  const std::jthread fonts = WarmUpFonts();
  PreferX11UnderWayland();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("nanomiru"));
  // No display name: the window system would add it to every caption that does not end in
  // it, and the dialogs' captions must read exactly as written.
  QApplication::setDesktopFileName(QStringLiteral("nanomiru"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/nanomiru.svg")));
  Program program;
  // A program already running on this settings file opens the window of this start.
  ProgramDoor door(SettingsFilePath());
  if (door.HandOverOrOpen()) return 0;
  ViewerProgram windows(program);
  QObject::connect(&door, &ProgramDoor::WindowWanted, &windows,
                   [&windows] { Guarded([&windows] { windows.OpenAsStart(); }); });
  // The session ending closes the windows like 終了, so the channels and windows are saved.
  QObject::connect(&app, &QGuiApplication::commitDataRequest, &windows,
                   [&windows](QSessionManager&) { Guarded([&windows] { windows.Quit(); }); });
  // So does a signal to end, except that it asks nothing.
  TerminationSignals termination;
  QObject::connect(&termination, &TerminationSignals::Received, &windows,
                   [&windows] { Guarded([&windows] { windows.EndOnSignal(); }); });
  windows.Start();
  return QApplication::exec();
}
