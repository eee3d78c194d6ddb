#include "platform/video/RtspSession.h"
#include "platform/video/VideoModule.h"

namespace {

class RtspSessions final : public VideoSessions {
 public:
  std::unique_ptr<VideoSession> Start(const std::string& url,
                                      std::shared_ptr<SessionShared> shared) override {
    return std::make_unique<SessionThread>(url, std::move(shared));
  }
};

}  // namespace

// The module's only exported symbol: everything else is hidden, so nothing in it can stand in
// for the program's own code or another library's.
extern "C" __attribute__((visibility("default"))) VideoSessions* nanomiru_video_module(int* abi) {
  static RtspSessions sessions;
  *abi = kVideoModuleAbi;
  return &sessions;
}
