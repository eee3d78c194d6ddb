#include "state/Program.h"

#include <cstdlib>

namespace {
const std::string kCameraSite = "http://camera.example.org";
}

const std::string DevHPUrl = "http://nanomiru.example.net/index.html";
const std::string CamHPUrl = kCameraSite + "/live/index.html";
const std::string DevMailAddress = "nanomiru@example.net";

Program::Program() : CHTime{} {
  const char* override = std::getenv("NANOMIRU_DEFAULT_URL");
  DefUrl = override && *override ? std::string(override) : kCameraSite + "/live/moka-Cam.jpg";
}
