/*
 * Splits paths at the extension by text search alone, without touching the disk.
 */
#include "platform/files/FileName.h"

#include <QByteArray>

std::string ExtractFileExt(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // In "/a.b/c" the last dot lies before the last slash, so it belongs to a folder; in "/a/.ini"
  // the whole file name counts as the extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
  return path.substr(0, path.size() - ExtractFileExt(path).size()) + ext;
}

FileKind FileKindOf(const std::string& path) {
  const std::string ext = ExtractFileExt(path);
  if (ext.empty()) return FileKind::kNameless;
  if (ext == ".jpg" || ext == ".jpeg") return FileKind::kJpeg;
  const std::string lower = QByteArray::fromStdString(ext).toLower().toStdString();
  return lower == ".jpg" || lower == ".jpeg" ? FileKind::kJpegOtherCase : FileKind::kOther;
}
