#include "platform/ui/FontWarmup.h"

#include <fontconfig/fontconfig.h>

std::jthread WarmUpFonts() {
  // Qt's font database reads fontconfig's default configuration, which is made once per process
  // and safely from any thread: reading its many files here takes them off the first paint.
  return std::jthread([] { FcInit(); });
}
