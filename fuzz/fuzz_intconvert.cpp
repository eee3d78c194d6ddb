// Any text through the integer conversion, compared with the rule read independently.
#include "fuzz/FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string fault = fuzz_checks::CheckIntText({reinterpret_cast<const char*>(data), size});
  if (!fault.empty()) qFatal("%s", fault.c_str());
  return 0;
}
