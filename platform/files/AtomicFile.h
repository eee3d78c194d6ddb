#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

// A file written whole or not at all. Its bytes go to a file in the target's folder that has no
// name yet (or a temporary one where the file system cannot do that); Commit gives it the
// target's name. Until then, and after a failure or a crash, whatever had that name stays as it
// was. A link at the name is never written through.
class AtomicFile {
 public:
  enum class Existing {
    kReplace,          // Commit puts the file in place of whatever has the name (a link itself, not
                       // its target); an existing regular file's mode is kept.
    kReplaceWithMode,  // as kReplace, but the file gets newFileMode whatever mode the one it
                       // replaces had.
    kKeep,             // Commit never replaces anything: while the name is taken, it tries the name
                       // with "-2", "-3", … before the extension.
  };

  // Starts a file for path, whose folder must exist. A new file gets newFileMode less the
  // process's umask. Throws Error("<absolute path> に書き込めません").
  AtomicFile(const std::string& path, mode_t newFileMode, Existing existing);
  // Throws the file away unless it was committed.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Appends bytes; false when they could not all be written (a full disk), after which Commit
  // fails.
  bool Write(std::string_view bytes);

  // Syncs the file to disk and names it; returns the path it now has. Throws Error as the
  // constructor does, leaving nothing behind.
  std::string Commit();

 private:
  // Gives the synced file the name path, replacing what is there; false on failure.
  bool NameReplacing(const std::string& path);
  // Gives the synced file the name path unless that is taken; false on failure or when taken
  // (then errno is EEXIST).
  bool NameIfFree(const std::string& path);
  // Closes and removes the file, named or not.
  void Discard();

  std::string target_;
  Existing existing_;
  int fd_ = -1;
  std::string temporary_;  // empty while the file has no name
  bool failed_ = false;
  bool committed_ = false;
};

// Replaces the file at path with bytes, whole (AtomicFile, kReplace, or with forceMode
// kReplaceWithMode); missing parent folders are created first. Throws
// Error("<absolute path> に書き込めません").
void WriteFileAtomically(const std::string& path, std::string_view bytes, mode_t newFileMode,
                         bool forceMode = false);

// Replaces the file at path with bytes, whole, for a file rewritten again and again: the bytes
// are written over a spare file beside it (SpareOf(path)), and the two names are then swapped,
// so the spare keeps the content before and no new file is made. Both are the owner's alone
// (mode 0600). Nothing waits for the disk: for files nothing reads after a crash. A link at
// either name is never written through. Throws Error("<path> に書き込めません"); path then
// holds what it held before.
void RewriteThroughSpare(const std::string& path, std::string_view bytes);

// The name of path's spare for RewriteThroughSpare: path with a suffix.
std::string SpareOf(const std::string& path);
