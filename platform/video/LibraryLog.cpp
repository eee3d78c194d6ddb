/*
 * Replaces FFmpeg's process-wide log callback with one that prints nothing and keeps an error per
 * thread.
 */
#include "platform/video/LibraryLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

namespace {

thread_local std::string firstError;
thread_local bool keeping = false;

void Keep(void*, int level, const char* format, va_list arguments) {
  // Lower levels are graver, so fatal messages pass too. A thread that never called
  // ForgetLoggedErrors keeps nothing.
  if (level > AV_LOG_ERROR || !keeping || !firstError.empty()) return;
  char line[256];
  // Cuts the message at 255 characters.
  std::vsnprintf(line, sizeof line, format, arguments);
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  firstError = text;
}

}  // namespace

void SilenceLibraryLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(Keep); });
}

void ForgetLoggedErrors() {
  keeping = true;
  firstError.clear();
}

std::string FirstLoggedError() {
  return firstError;
}
