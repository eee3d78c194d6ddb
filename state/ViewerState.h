#pragma once

#include <array>
#include <cstdint>
#include <string>

// The viewer state: the working data every handler reads and writes, on the UI thread only.
// Slot arrays are indexed 1..CHMax; index 0 is unused.

inline constexpr int CHMax = 12;

extern std::string CurUrl;     // URL of the channel now shown
extern std::string CacheFile;  // file the shown picture was loaded from
extern int ImgW;               // natural size of the current channel's picture
extern int ImgH;
extern std::array<std::string, CHMax + 1> CHUrl;    // empty: no channel in that slot
extern std::array<std::int32_t, CHMax + 1> CHTime;  // refresh interval, milliseconds
extern int CHNo;                                    // slot shown
extern int CHPrev;           // slot shown before the last change; == CHNo once its size is captured
extern std::uint8_t SizeLv;  // zoom level, 1..10 between operations
extern std::uint8_t AddFlg;
extern std::uint8_t UpFlg;
extern std::uint8_t DownFlg;
extern std::uint8_t ExtMsgFlg;

// The built-in camera's picture (NANOMIRU_DEFAULT_URL when set at LoadViewerState).
extern std::string DefUrl;
// The developer's home page and the camera site's home page.
extern const std::string DevHPUrl;
extern const std::string CamHPUrl;
// Where the About box says the developer can be reached.
extern const std::string DevMailAddress;

inline constexpr std::int32_t kDefaultRefreshMs = 30000;
inline constexpr int kDefaultImgW = 320;
inline constexpr int kDefaultImgH = 240;

// Sets every variable to its value at program load, and DefUrl from the environment; the
// program calls it once before making its window, tests before each viewer they make.
void LoadViewerState();
