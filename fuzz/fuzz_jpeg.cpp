// Any bytes through the JPEG decoder: header load, then a decode.
#include "fuzz/FuzzChecks.h"

namespace {
// Larger pictures take seconds each to decode and would starve the search; the tests decode the
// largest ones in full.
constexpr long long kDecodePixels = 4'000'000;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string fault =
      fuzz_checks::CheckJpegBytes({reinterpret_cast<const char*>(data), size}, kDecodePixels);
  if (!fault.empty()) qFatal("%s", fault.c_str());
  return 0;
}
