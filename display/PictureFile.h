#pragma once

#include <QImage>
#include <string>

// The extension of path: from the last "." after the last "/" to the end, dot included;
// empty when there is none.
std::string ExtractFileExt(const std::string& path);

// Whether ext names a file the viewer expects a camera picture in (".jpg" or ".jpeg" exactly).
bool IsJpegExtension(const std::string& ext);

// The message shown once per run when a downloaded file is named with another extension.
std::string WrongExtensionMessage(const std::string& ext);

// A checked picture file: the decoded picture and its natural size. The picture is null when
// the file's name has no extension (it decodes, but there is nothing to show).
struct LoadedPicture {
  QImage picture;
  QSize naturalSize{0, 0};
};

// Reads, checks and decodes the picture in file. Throws Error when the file is missing, is not
// a complete JPEG header, cannot be decoded, or is named as another kind of picture.
LoadedPicture LoadPictureFile(const std::string& file);
