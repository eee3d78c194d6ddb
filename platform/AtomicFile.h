#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

// Replaces the file at path with bytes, whole: they go to a temporary file in the same folder,
// which is synced and renamed over path, so a failure or crash leaves the old file as it was.
// Missing parent folders are created. A new file gets newFileMode; an existing one keeps its
// mode, unless forceMode gives it newFileMode too. Throws Error("<absolute path> に書き込めません")
// and leaves no temporary file on failure.
void WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t newFileMode,
                         bool forceMode = false);
