#include "state/ViewerState.h"

#include <cstdlib>

std::string CurUrl;
std::string CacheFile;
int ImgW = 0;
int ImgH = 0;
std::array<std::string, CHMax + 1> CHUrl;
std::array<std::int32_t, CHMax + 1> CHTime{};
int CHNo = 1;
int CHPrev = 1;
std::uint8_t SizeLv = 4;
std::uint8_t AddFlg = 0;
std::uint8_t UpFlg = 0;
std::uint8_t DownFlg = 0;
std::uint8_t ExtMsgFlg = 0;
std::string DefUrl;

namespace {
const std::string kCameraSite = "http://camera.example.org";
}

const std::string DevHPUrl = "http://nanomiru.example.net/index.html";
const std::string CamHPUrl = kCameraSite + "/live/index.html";
const std::string DevMailAddress = "nanomiru@example.net";

void LoadViewerState() {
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
  const char* override = std::getenv("NANOMIRU_DEFAULT_URL");
  DefUrl = override && *override ? std::string(override) : kCameraSite + "/live/moka-Cam.jpg";
}
