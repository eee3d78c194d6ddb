#pragma once

#include <string>

// An exclusive lock for reading, changing and writing back the file at path, shared by every
// process that takes one for a file in the same folder (the folder a link at path leads to).
// It lives in the folder itself, so it leaves no file behind. Missing folders are created.
class FileLock {
 public:
  // Waits up to kMaxWaitMs for the lock; throws Error("<absolute path> に書き込めません") when it
  // cannot be had.
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Another process holds its lock for a few milliseconds at a time; waiting longer means it
  // hangs, and the UI thread must not hang with it.
  static constexpr int kMaxWaitMs = 3000;

 private:
  int fd_ = -1;
};
