#pragma once

#include <string>

class TImage;

// The extension of path: from the last "." after the last "/" to the end, dot included;
// empty when there is none.
std::string ExtractFileExt(const std::string& path);

// Whether ext names a file the viewer expects a camera picture in (".jpg" or ".jpeg" exactly).
bool IsJpegExtension(const std::string& ext);

// The message shown once per run when a downloaded file is named with another extension.
std::string WrongExtensionMessage(const std::string& ext);

// Reads, checks and decodes the picture in file and shows it on image, decoded only as large as
// image shows it. A JPEG in a file without an extension decodes, but leaves image empty.
// Throws Error when the file is missing, is not a complete JPEG header, cannot be decoded, or
// is named as another kind of picture; image is then unchanged.
void LoadPictureFile(TImage& image, const std::string& file);
