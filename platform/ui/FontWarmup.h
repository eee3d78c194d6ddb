#pragma once

#include <thread>

// Loads the system's font configuration on a thread of its own while the program sets up its
// window, so that the window's first text does not wait for it; the thread is joined when the
// returned object goes.
std::jthread WarmUpFonts();
