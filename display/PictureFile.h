#pragma once

#include <string>

class TImage;

// The message shown once per run when a downloaded file is named with another extension.
std::string WrongExtensionMessage(const std::string& ext);

// Reads, checks and decodes the picture in file and shows it on image, decoded only as large as
// image shows it. A JPEG in a file without an extension decodes, but leaves image empty.
// Throws Error when the file is missing, no regular file or too large (see ReadPictureFile), is
// not a complete JPEG header, cannot be decoded, or is named as another kind of picture; image
// is then unchanged.
void LoadPictureFile(TImage& image, const std::string& file);
