#include <QApplication>
#include <QSessionManager>

#include "viewer/Form1.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("nanomiru"));
  QApplication::setApplicationDisplayName(QStringLiteral("ナノみる"));
  TForm1 form;
  // The session ending closes the window like any other way, so the channels are saved.
  QObject::connect(&app, &QGuiApplication::commitDataRequest, &form,
                   [&form](QSessionManager&) { form.close(); });
  form.show();
  return QApplication::exec();
}
