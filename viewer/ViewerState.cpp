/*
 * Holds the viewer's shared state as plain globals, beside its fixed addresses, and sets the
 * starting values during static initialisation.
 */
#include "viewer/ViewerState.h"

#include <cstdlib>

std::string CurUrl;
std::string CacheFile;
int ImgW;
int ImgH;
std::array<std::string, CHMax + 1> CHUrl;
std::array<std::int32_t, CHMax + 1> CHTime;
int CHNo;
int CHPrev;
std::uint8_t SizeLv;
std::uint8_t AddFlg;
std::uint8_t UpFlg;
std::uint8_t DownFlg;
std::uint8_t ExtMsgFlg;

namespace {
const std::string kCameraSite = "http://camera.example.org";
}

const std::string DevHPUrl = "http://nanomiru.example.net/index.html";
const std::string CamHPUrl = kCameraSite + "/live/index.html";
const std::string DevMailAddress = "nanomiru@example.net";

// The environment is read at the first call only; a variable set but empty counts as unset.
const std::string& DefUrl() {
  static const std::string url = [] {
    const char* override = std::getenv("NANOMIRU_DEFAULT_URL");
    return override && *override ? std::string(override) : kCameraSite + "/live/moka-Cam.jpg";
  }();
  return url;
}

// kLoaded calls this and must stay below the globals: they are initialised in order of definition,
// so the strings already exist.
void ResetViewerState() {
  CurUrl.clear();
  CacheFile.clear();
  ImgW = 0;
  ImgH = 0;
  CHUrl.fill({});
  CHTime.fill(0);
  CHNo = 1;
  CHPrev = 1;
  SizeLv = 4;
  AddFlg = 0;
  UpFlg = 0;
  DownFlg = 0;
  ExtMsgFlg = 0;
}

namespace {
// Load values are the reset values; set them before main() runs.
const bool kLoaded = (ResetViewerState(), true);
}  // namespace
