#include <malloc.h>

#include <QApplication>
#include <QIcon>
#include <QSessionManager>

#include "platform/ui/FontWarmup.h"
#include "platform/ui/Guard.h"
#include "platform/ui/TerminationSignals.h"
#include "state/Program.h"
#include "viewer/Form1.h"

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
  TForm1 form(program);
  // The session ending closes the window like any other way, so the channels are saved.
  QObject::connect(&app, &QGuiApplication::commitDataRequest, &form,
                   [&form](QSessionManager&) { form.close(); });
  // So does a signal to end, except that it asks nothing.
  TerminationSignals termination;
  QObject::connect(&termination, &TerminationSignals::Received, &form,
                   [&form] { Guarded([&form] { form.CloseOnSignal(); }); });
  form.show();
  return QApplication::exec();
}
