#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <string>

// The largest picture the viewer takes on, from a file or from the network.
inline constexpr qint64 kMaxPictureBytes = 64 * 1024 * 1024;

// Whether url names a local file, to be read in place and never downloaded: its scheme is
// "file", written in any case.
bool IsFileUrl(const std::string& url);

// Throws Error unless path leads (through any links) to a regular file of at most
// kMaxPictureBytes that can be opened for reading. Never blocks on a FIFO or a device.
void CheckPictureFile(const std::string& path);

// The whole content of the file at path, checked as CheckPictureFile does; also refuses a file
// that grows past kMaxPictureBytes while it is read. Throws Error.
QByteArray ReadPictureFile(const std::string& path);
