/*
 * Finds the video module's file and loads it once per path. LoadVideoModule opens the library,
 * calls its entry function and compares versions before handing out the sessions.
 */
#include "platform/video/VideoModuleLoader.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>

#include "platform/Error.h"
#include "platform/video/VideoModule.h"

namespace {

std::string LoaderReason() {
  // dlerror also clears the message, so this must directly follow the failed call.
  const char* reason = dlerror();
  return reason ? reason : "不明な理由";
}

}  // namespace

VideoSessions& LoadVideoModule(const std::string& file) {
  static std::mutex mutex;
  static std::map<std::string, VideoSessions*> loaded;
  // Held through the whole load: a second caller waits, then finds the entry.
  std::lock_guard lock(mutex);
  if (const auto found = loaded.find(file); found != loaded.end()) return *found->second;

  const std::string unusable = "映像モジュール " + file + " を読み込めません: ";
  // Never closed: FFmpeg's libraries keep threads and state that do not survive unloading.
  void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) throw Error(unusable + LoaderReason());
  const auto entry = reinterpret_cast<VideoModuleEntryFunction>(dlsym(module, kVideoModuleEntry));
  if (!entry) throw Error(unusable + LoaderReason());
  int abi = 0;
  VideoSessions* sessions = entry(&abi);
  // Checked before any virtual call, since another version's classes may be laid out differently.
  if (abi != kVideoModuleAbi || !sessions)
    throw Error(unusable + "このプログラムとは版が違います (モジュール " + std::to_string(abi) +
                "、プログラム " + std::to_string(kVideoModuleAbi) + ")");
  // Reached only on success, which is what lets a failed load be tried again.
  loaded.emplace(file, sessions);
  return *sessions;
}

std::string VideoModuleFile() {
  std::error_code error;
  const std::filesystem::path folder =
      std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
  if (error || folder.empty())
    throw Error("映像モジュールの場所がわかりません (" + error.message() + ")");
  const std::filesystem::path beside = folder / NANOMIRU_VIDEO_MODULE_NAME;
  if (std::filesystem::exists(beside, error)) return beside.string();
  // Not checked for existence: a missing file shows up as dlopen's error. Normalizing turns a path
  // like /usr/bin/../lib into /usr/lib.
  return (folder / NANOMIRU_VIDEO_MODULE_INSTALLED / NANOMIRU_VIDEO_MODULE_NAME)
      .lexically_normal()
      .string();
}
