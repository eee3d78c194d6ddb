#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// What a local picture's path can lead to, for tables of hostile cases. Each kind, made at
// folder/cam.jpg (or a system path), returned by MakeLocalEntry:
//   "jpeg"                 a regular file holding jpeg
//   "link to jpeg"         a symbolic link to such a file
//   "jpeg of 64 MiB"       jpeg padded (sparse) to exactly the largest picture size taken on
//   "jpeg over 64 MiB"     the same, one byte longer
//   "sparse 1.5 GB jpeg"   jpeg padded (sparse) to 1.5 GB
//   "fifo", "link to fifo" a FIFO nobody writes to, or a link to one
//   "/dev/zero", "link to /dev/zero"
//   "folder"               a folder named like a picture
// Returns an empty string when the kind could not be made.
QString MakeLocalEntry(const QString& folder, const QString& kind, const QByteArray& jpeg);
