#include "platform/video/VideoModule.h"

// A video module as an earlier build of the program left it: sound as a library, but made for
// another version of what the program and the module share.
namespace {

class StaleSessions final : public VideoSessions {
 public:
  std::unique_ptr<VideoSession> Start(const std::string&, std::shared_ptr<SessionShared>) override {
    return nullptr;
  }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) VideoSessions* nanomiru_video_module(int* abi) {
  static StaleSessions sessions;
  *abi = kVideoModuleAbi - 1;
  return &sessions;
}
