#pragma once

#include <functional>
#include <string>

class QWidget;

// The viewer's modal dialogs. Tests replace the user with a script (SetDialogScript).

enum class DialogKind { Message, Warning, Input, Error };

struct DialogRequest {
  DialogKind kind;
  std::string caption;
  std::string text;          // the message, or an input box's prompt
  std::string initial;       // an input box's initial text
  bool noByDefault = false;  // a warning dialog whose default button is "いいえ(&N)"
};

struct DialogAnswer {
  bool accepted = false;  // "OK" in an input box, "はい(&Y)" in a warning dialog
  std::string text;       // an input box's edited text
};

using DialogScript = std::function<DialogAnswer(const DialogRequest&)>;

// Routes every dialog to script instead of the screen; an empty script restores the screen.
void SetDialogScript(DialogScript script);

// The application title: the main window's caption, and the message and error boxes' caption.
inline constexpr char kApplicationTitle[] = "ナノみる";

// The window dialogs are shown above (not owned; may be null, and forgotten when it is
// deleted). While one is open, none of the program's windows is kept above other windows.
void SetDialogOwner(QWidget* owner);

// Message box: caption the application title, no icon, one "OK" button.
void ShowMessage(const std::string& text);

// Warning dialog "警告" with "はい(&Y)" (default) and "いいえ(&N)"; true only for Yes.
bool AskWarning(const std::string& text);

// The same warning dialog for a choice that lowers the user's safety: "いいえ(&N)" is the
// default, so that Enter never says yes to it; true only for Yes.
bool AskRiskyWarning(const std::string& text);

// Input box with one edit field of at most 255 characters; the edited text on "OK", the
// initial text otherwise.
std::string InputBox(const std::string& caption, const std::string& prompt,
                     const std::string& initial);

// The default error box: message plus a full stop unless it already ends in one or a
// character sorting before it; caption the application title, error icon, one OK button.
void ShowErrorBox(const std::string& message);

// The text the default error box shows for message.
std::string ErrorBoxText(const std::string& message);
