#include "platform/ui/Dialogs.h"

#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <vector>

namespace {

DialogScript& Script() {
  static DialogScript script;
  return script;
}

// The QPointer turns null when the widget is destroyed, so a later dialog gets no parent instead
// of a dangling one.
QPointer<QWidget>& Owner() {
  static QPointer<QWidget> owner;
  return owner;
}

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

QString AppTitle() {
  return QString::fromUtf8(kApplicationTitle);
}

// Dialogs sit in the middle of the screen, not over the small viewer near its edge.
void PrepareWindow(QDialog& dialog) {
  dialog.setWindowModality(Qt::ApplicationModal);
  // The zero delay puts the move off until exec() runs the event loop, when the dialog is shown
  // and its frame has a size. With dialog as context, the call is dropped if the dialog goes
  // first, so the captured reference never dangles.
  QTimer::singleShot(0, &dialog, [&dialog] {
    const QScreen* screen = dialog.screen();
    if (!screen) return;
    QRect frame = dialog.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    dialog.move(frame.topLeft());
  });
}

// Calling an empty std::function throws, so callers test Script() first.
DialogAnswer Ask(const DialogRequest& request) {
  return Script()(request);
}

// While a dialog is open, the program's windows are not kept above other windows, so that
// neither the dialog nor whatever the user turns to while answering is hidden behind one of them;
// they are kept on top again once the dialog has closed. Only their native windows' flags are
// lifted: the widgets' own flags, which the always-on-top command reads and sets, stay as the
// user chose them.
class WindowsNotOnTop {
 public:
  WindowsNotOnTop() {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
      if (!window->flags().testFlag(Qt::WindowStaysOnTopHint)) continue;
      window->setFlag(Qt::WindowStaysOnTopHint, false);
      lifted_.emplace_back(window);
    }
  }
  ~WindowsNotOnTop() {
    for (const QPointer<QWindow>& window : lifted_) {
      if (window) window->setFlag(Qt::WindowStaysOnTopHint, true);
    }
  }
  WindowsNotOnTop(const WindowsNotOnTop&) = delete;
  WindowsNotOnTop& operator=(const WindowsNotOnTop&) = delete;

 private:
  std::vector<QPointer<QWindow>> lifted_;
};

}  // namespace

void SetDialogScript(DialogScript script) {
  Script() = std::move(script);
}

void SetDialogOwner(QWidget* owner) {
  Owner() = owner;
}

void ShowMessage(const std::string& text) {
  const WindowsNotOnTop lifted;
  if (Script()) {
    Ask({DialogKind::Message, AppTitle().toStdString(), text, {}});
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, AppTitle(), Q(text), QMessageBox::NoButton, Owner());
  QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  PrepareWindow(box);
  box.exec();
}

namespace {

bool Warn(const std::string& text, bool noByDefault) {
  const WindowsNotOnTop lifted;
  if (Script()) return Ask({DialogKind::Warning, "警告", text, {}, noByDefault}).accepted;
  QMessageBox box(QMessageBox::Warning, QStringLiteral("警告"), Q(text), QMessageBox::NoButton,
                  Owner());
  QPushButton* yes = box.addButton(QStringLiteral("はい(&Y)"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QStringLiteral("いいえ(&N)"), QMessageBox::NoRole);
  box.setDefaultButton(noByDefault ? no : yes);
  box.setEscapeButton(no);
  PrepareWindow(box);
  box.exec();
  return box.clickedButton() == yes;
}

}  // namespace

bool AskWarning(const std::string& text) {
  return Warn(text, false);
}

bool AskRiskyWarning(const std::string& text) {
  return Warn(text, true);
}

std::string InputBox(const std::string& caption, const std::string& prompt,
                     const std::string& initial) {
  const WindowsNotOnTop lifted;
  if (Script()) {
    const DialogAnswer answer = Ask({DialogKind::Input, caption, prompt, initial});
    return answer.accepted ? Q(answer.text).left(255).toStdString() : initial;
  }
  QInputDialog dialog(Owner());
  dialog.setWindowTitle(Q(caption));
  dialog.setLabelText(Q(prompt));
  dialog.setTextValue(Q(initial));
  dialog.setOkButtonText(QStringLiteral("OK"));
  dialog.setCancelButtonText(QStringLiteral("キャンセル"));
  if (auto* edit = dialog.findChild<QLineEdit*>()) edit->setMaxLength(255);
  PrepareWindow(dialog);
  if (dialog.exec() != QDialog::Accepted) return initial;
  return dialog.textValue().toStdString();
}

std::string ErrorBoxText(const std::string& message) {
  // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and pass
  // this test. "Done!" stays as it is ('!' is 33, '.' is 46), "Failed" becomes "Failed.", and an
  // empty message becomes ".".
  if (!message.empty() && static_cast<unsigned char>(message.back()) <= '.') return message;
  return message + ".";
}

void ShowErrorBox(const std::string& message) {
  const std::string text = ErrorBoxText(message);
  const WindowsNotOnTop lifted;
  if (Script()) {
    Ask({DialogKind::Error, AppTitle().toStdString(), text, {}});
    return;
  }
  QMessageBox box(QMessageBox::Critical, AppTitle(), Q(text), QMessageBox::Ok, Owner());
  PrepareWindow(box);
  box.exec();
}
