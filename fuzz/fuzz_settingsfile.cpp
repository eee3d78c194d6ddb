// Any bytes as the settings file, in any encoding, read and rewritten with one key changed.
#include <QTemporaryDir>

#include "fuzz/FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static QTemporaryDir folder;
  const std::string fault = fuzz_checks::CheckSettingsRewrite(
      folder.filePath("nanomiru.ini").toStdString(), {reinterpret_cast<const char*>(data), size});
  if (!fault.empty()) qFatal("%s", fault.c_str());
  return 0;
}
