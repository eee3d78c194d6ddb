// Any URL and content type through the cache's file naming; each name is tried on disk.
#include <QTemporaryDir>

#include "fuzz/FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static QTemporaryDir folder;
  const std::string fault =
      fuzz_checks::CheckCacheName({reinterpret_cast<const char*>(data), size}, folder.path());
  if (!fault.empty()) qFatal("%s", fault.c_str());
  return 0;
}
