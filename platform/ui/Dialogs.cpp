/*
 * Runs each modal box from the stack, so a call returns only once the user, or the script standing
 * in, has answered. Each dialog lifts the owner's on-top flag before it tries the script, and
 * builds widgets only when no script is set. Script and owner are shared by all dialogs without a
 * lock, so calls belong on the GUI thread.
 */
#include "platform/ui/Dialogs.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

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

// While a dialog is open, the owner is not kept above other windows, so that whatever the user
// turns to while answering is not hidden behind it; it is kept on top again once the dialog
// has closed. Only its native window's flag is lifted: the widget's own flags, which the
// always-on-top command reads and sets, stay as the user chose them.
class OwnerNotOnTop {
 public:
  OwnerNotOnTop() {
    window_ = Owner() ? Owner()->windowHandle() : nullptr;
    lifted_ = window_ && window_->flags().testFlag(Qt::WindowStaysOnTopHint);
    if (lifted_) window_->setFlag(Qt::WindowStaysOnTopHint, false);
  }
  ~OwnerNotOnTop() {
    // The window may have been destroyed while the dialog ran its event loop; window_ is then
    // null.
    if (lifted_ && window_) window_->setFlag(Qt::WindowStaysOnTopHint, true);
  }
  OwnerNotOnTop(const OwnerNotOnTop&) = delete;
  OwnerNotOnTop& operator=(const OwnerNotOnTop&) = delete;

 private:
  QPointer<QWindow> window_;
  bool lifted_ = false;
};

}  // namespace

void SetDialogScript(DialogScript script) {
  Script() = std::move(script);
}

void SetDialogOwner(QWidget* owner) {
  Owner() = owner;
}

void ShowMessage(const std::string& text) {
  // Declared before the box and so destroyed after it: the flag returns only once the dialog is
  // gone.
  const OwnerNotOnTop lifted;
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
  const OwnerNotOnTop lifted;
  if (Script()) return Ask({DialogKind::Warning, "警告", text, {}, noByDefault}).accepted;
  QMessageBox box(QMessageBox::Warning, QStringLiteral("警告"), Q(text), QMessageBox::NoButton,
                  Owner());
  QPushButton* yes = box.addButton(QStringLiteral("はい(&Y)"), QMessageBox::YesRole);
  QPushButton* no = box.addButton(QStringLiteral("いいえ(&N)"), QMessageBox::NoRole);
  box.setDefaultButton(noByDefault ? no : yes);
  // Escape or closing the box counts as this button, so the result is then false.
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
  const OwnerNotOnTop lifted;
  if (Script()) {
    const DialogAnswer answer = Ask({DialogKind::Input, caption, prompt, initial});
    // Cut to 255 UTF-16 units, the limit the edit field has; a refused answer gives back initial
    // uncut.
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
  const OwnerNotOnTop lifted;
  if (Script()) {
    Ask({DialogKind::Error, AppTitle().toStdString(), text, {}});
    return;
  }
  QMessageBox box(QMessageBox::Critical, AppTitle(), Q(text), QMessageBox::Ok, Owner());
  PrepareWindow(box);
  box.exec();
}
