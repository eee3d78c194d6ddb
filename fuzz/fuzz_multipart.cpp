// Any bytes as a camera's live stream, cut into pieces where the input says, with a boundary the
// input makes too.
#include "fuzz/FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string fault =
      fuzz_checks::CheckMultipartBytes({reinterpret_cast<const char*>(data), size});
  if (!fault.empty()) qFatal("%s", fault.c_str());
  return 0;
}
