#pragma once

#include <string>

// An exclusive lock for reading, changing and writing back the file at path, shared by every
// process that takes one for a file in the same folder (the folder a link at path leads to).
// It lives in the folder itself, so it leaves no file behind. Missing folders are created.
class FileLock {
 public:
  // Waits up to limits::kSettingsLockWait for the lock; throws Error("<absolute path>
  // に書き込めません") when it cannot be had.
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};
