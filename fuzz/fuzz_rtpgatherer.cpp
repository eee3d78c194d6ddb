// Any bytes as an RTP video stream of H.264, H.265 or JPEG, gathered into pictures.
#include "fuzz/FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string fault =
      fuzz_checks::CheckRtpGatherer({reinterpret_cast<const char*>(data), size});
  if (!fault.empty()) qFatal("%s", fault.c_str());
  return 0;
}
