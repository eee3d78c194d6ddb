// Any URL and content type through the cache's file naming; each name is tried on disk.
#include <QTemporaryDir>
#include <cstdlib>

#include "fuzz/FuzzChecks.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The key that tags user info lives in the cache folder: a folder of the run's own.
  static QTemporaryDir cache;
  setenv("XDG_CACHE_HOME", cache.path().toUtf8().constData(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static QTemporaryDir folder;
  const std::string fault =
      fuzz_checks::CheckCacheName({reinterpret_cast<const char*>(data), size}, folder.path());
  if (!fault.empty()) qFatal("%s", fault.c_str());
  return 0;
}
