#pragma once

#include <string>

// The extension of path: from the last "." after the last "/" to the end, dot included;
// empty when there is none.
std::string ExtractFileExt(const std::string& path);

// path with its extension (see ExtractFileExt) replaced by ext, or ext appended when it has none.
std::string ChangeFileExt(const std::string& path, const std::string& ext);

// Whether ext is ".jpg" or ".jpeg" exactly as written, the only spellings a camera picture's
// name is expected to have; any other spelling earns the wrong-extension message.
bool IsJpegExtensionExactly(const std::string& ext);

// Whether ext names a JPEG picture in any case (".jpg", ".JPEG", ".Jpg", …).
bool IsJpegExtensionAnyCase(const std::string& ext);
