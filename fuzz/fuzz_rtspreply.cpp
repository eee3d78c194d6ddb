// Any bytes as what an RTSP camera sends on its connection, replies and interleaved packets,
// cut into pieces where the input says.
#include "fuzz/FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string fault =
      fuzz_checks::CheckRtspReplyBytes({reinterpret_cast<const char*>(data), size});
  if (!fault.empty()) qFatal("%s", fault.c_str());
  return 0;
}
