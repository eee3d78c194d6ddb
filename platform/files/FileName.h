#pragma once

#include <string>

// The extension of path: from the last "." after the last "/" to the end, dot included;
// empty when there is none.
std::string ExtractFileExt(const std::string& path);

// path with its extension (see ExtractFileExt) replaced by ext, or ext appended when it has none.
std::string ChangeFileExt(const std::string& path, const std::string& ext);

// What a picture file's name makes of it, by its extension: the one place that knows the
// ".jpg"/".jpeg" rule.
enum class FileKind {
  kJpeg,           // ".jpg" or ".jpeg" exactly as written, as a camera picture is named
  kJpegOtherCase,  // ".JPG", ".Jpeg", …: a JPEG, named as a camera picture is not expected to be
  kNameless,       // no extension: read as a JPEG, but it shows nothing
  kOther,          // any other extension: no picture the viewer shows
};
FileKind FileKindOf(const std::string& path);

// Whether a file of kind is a JPEG picture by its name, in whatever case.
inline bool IsJpegNamed(FileKind kind) {
  return kind == FileKind::kJpeg || kind == FileKind::kJpegOtherCase;
}
