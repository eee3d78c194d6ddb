#pragma once

#include <exception>
#include <utility>

#include "platform/ui/Dialogs.h"

// Runs one event handler; an error it raises ends it and is shown in the default error box.
// Every entry from Qt's event loop goes through here, so nothing throws through the loop.
template <class Handler>
void Guarded(Handler&& handler) noexcept {
  try {
    std::forward<Handler>(handler)();
  } catch (const std::exception& error) {
    ShowErrorBox(error.what());
  } catch (...) {
    ShowErrorBox("Unknown error");
  }
}
