#include <QApplication>

#include "viewer/Form1.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("nanomiru"));
  QApplication::setApplicationDisplayName(QStringLiteral("ナノみる"));
  TForm1 form;
  form.show();
  return QApplication::exec();
}
