#pragma once

#include <QSize>
#include <QStringList>
#include <vector>

// The window's outer size at a zoom level for a picture's natural size on a screen that holds
// it, worked out by hand: the picture divided before it is multiplied, held to 4096 on its
// longer side, plus the frame (3 on every side) and the toolbar (11).
struct ZoomSize {
  const char* name;
  int level;
  QSize natural;
  QSize window;
};

inline const std::vector<ZoomSize> kZoomSizes = {
    {"1: quarter", 1, {320, 240}, {86, 77}},
    {"2: third", 2, {320, 240}, {112, 97}},
    {"3: 5/12", 3, {320, 240}, {136, 117}},
    {"4: half", 4, {320, 240}, {166, 137}},
    {"5: 7/12", 5, {320, 240}, {188, 157}},
    {"6: 2/3", 6, {320, 240}, {214, 177}},
    {"7: 5/6", 7, {320, 240}, {266, 217}},
    {"8: natural", 8, {320, 240}, {326, 257}},
    {"9: 4/3", 9, {320, 240}, {430, 337}},
    {"10: double", 10, {320, 240}, {646, 497}},
    {"1 of 640x480", 1, {640, 480}, {166, 137}},
    {"2 of 640x480", 2, {640, 480}, {219, 177}},
    {"3 of 640x480", 3, {640, 480}, {271, 217}},
    {"4 of 640x480", 4, {640, 480}, {326, 257}},
    {"5 of 640x480", 5, {640, 480}, {377, 297}},
    {"6 of 640x480", 6, {640, 480}, {430, 337}},
    {"7 of 640x480", 7, {640, 480}, {536, 417}},
    {"8 of 640x480", 8, {640, 480}, {646, 497}},
    {"9 of 640x480", 9, {640, 480}, {858, 657}},
    {"10 of 640x480", 10, {640, 480}, {1286, 977}},
    // Dividing before multiplying loses the remainder of each division.
    {"3 of 100x100: divide first", 3, {100, 100}, {46, 57}},
    {"5 of 100x100", 5, {100, 100}, {62, 73}},
    {"9 of 100x100", 9, {100, 100}, {138, 149}},
    {"9 of odd size", 9, {641, 479}, {858, 653}},
    {"1 of 3x3", 1, {3, 3}, {6, 17}},
    {"10 of 1x1", 10, {1, 1}, {8, 19}},
    {"10 of 2048x1536: largest exact", 10, {2048, 1536}, {4102, 3089}},
};

// The window a level would make where it does not fit the screen's available area, or makes a
// side of the picture larger than 4096: the picture area shrunk to fit, its proportions kept
// (rounded down), worked out by hand.
struct CappedZoomSize {
  const char* name;
  int level;
  QSize natural;
  QSize available;
  QSize window;
};

inline const std::vector<CappedZoomSize> kCappedZoomSizes = {
    {"10 of 640x480 on a screen just large enough", 10, {640, 480}, {1286, 977}, {1286, 977}},
    {"10 of 640x480, a row short", 10, {640, 480}, {1286, 976}, {1284, 976}},
    {"10 of 640x480, a column short", 10, {640, 480}, {1285, 977}, {1285, 976}},
    {"10 of 640x480 on 1280x800", 10, {640, 480}, {1280, 800}, {1050, 800}},
    {"4 of 1920x1080 on 800x600", 4, {1920, 1080}, {800, 600}, {800, 463}},
    {"8 of 10000x10000 on 1920x1080", 8, {10000, 10000}, {1920, 1080}, {1069, 1080}},
    {"1 of 10000x10000 on 1920x1080", 1, {10000, 10000}, {1920, 1080}, {1069, 1080}},
    {"10 of wide 65500x1500 on 1920x1080", 10, {65500, 1500}, {1920, 1080}, {1920, 60}},
    {"8 of tall 1000x9000 on 1920x1080", 8, {1000, 9000}, {1920, 1080}, {124, 1080}},
    {"8 of 10000x10000 on 7680x4320: 4096 at most", 8, {10000, 10000}, {7680, 4320}, {4102, 4113}},
    {"8 of 320x240 on a screen smaller than the frame", 8, {320, 240}, {4, 10}, {6, 17}},
    {"8 of 10000x10000: bounded", 8, {10000, 10000}, {8192, 8192}, {4102, 4113}},
    {"10 of 10000x10000: bounded", 10, {10000, 10000}, {8192, 8192}, {4102, 4113}},
    {"10 of 2049x1000: bounded", 10, {2049, 1000}, {8192, 8192}, {4102, 2016}},
    {"10 of wide 8000x2000", 10, {8000, 2000}, {8192, 8192}, {4102, 1041}},
    {"8 of tall 1000x9000", 8, {1000, 9000}, {8192, 8192}, {461, 4113}},
    {"10 of 65500x1500", 10, {65500, 1500}, {8192, 8192}, {4102, 110}},
};

// A level asked for where the window at it would not fit (or its picture would pass 4096 on a
// side): the highest level whose window fits uncut is used instead, or level 1 shrunk when none
// does, and zoom in is disabled there. Worked out by hand.
struct FittedZoomLevel {
  const char* name;
  int asked;
  QSize natural;
  QSize available;
  int level;  // the level the window is shown at
  QSize window;
  QStringList buttons;  // the zoom buttons switched
};

inline const std::vector<FittedZoomLevel> kFittedZoomLevels = {
    {"10 of 640x480 on a screen just large enough",
     10,
     {640, 480},
     {1286, 977},
     10,
     {1286, 977},
     {"LBtn off"}},
    {"10 of 640x480, a row short", 10, {640, 480}, {1286, 976}, 9, {858, 657}, {"LBtn off"}},
    {"10 of 640x480, a column short", 10, {640, 480}, {1285, 977}, 9, {858, 657}, {"LBtn off"}},
    {"10 of 640x480 on 1280x800", 10, {640, 480}, {1280, 800}, 9, {858, 657}, {"LBtn off"}},
    {"9 of 640x480 on 1280x800: the highest",
     9,
     {640, 480},
     {1280, 800},
     9,
     {858, 657},
     {"LBtn off"}},
    {"10 of 1920x1080 on 1280x1024", 10, {1920, 1080}, {1280, 1024}, 5, {1126, 647}, {"LBtn off"}},
    {"6 of 1920x1080 on 1280x1024", 6, {1920, 1080}, {1280, 1024}, 5, {1126, 647}, {"LBtn off"}},
    {"4 of 1920x1080 on 800x600",
     4,
     {1920, 1080},
     {800, 600},
     2,
     {646, 377},
     {"SBtn on", "LBtn off"}},
    {"9 of 3073x3073: 4096 exactly", 9, {3073, 3073}, {8192, 8192}, 9, {4102, 4113}, {"LBtn off"}},
    {"10 of 3073x3073", 10, {3073, 3073}, {8192, 8192}, 9, {4102, 4113}, {"LBtn off"}},
    {"1 of 10000x10000: exact below 4096",
     1,
     {10000, 10000},
     {8192, 8192},
     1,
     {2506, 2517},
     {"SBtn off", "LBtn on"}},
    {"8 of 10000x10000: 4096 at most",
     8,
     {10000, 10000},
     {8192, 8192},
     2,
     {3339, 3350},
     {"SBtn on", "LBtn off"}},
    {"8 of 10000x10000 on 7680x4320",
     8,
     {10000, 10000},
     {7680, 4320},
     2,
     {3339, 3350},
     {"SBtn on", "LBtn off"}},
    {"8 of 10000x10000 on 1920x1080: none fits",
     8,
     {10000, 10000},
     {1920, 1080},
     1,
     {1069, 1080},
     {"SBtn off", "LBtn off"}},
    {"1 of 10000x10000 on 1920x1080: none fits",
     1,
     {10000, 10000},
     {1920, 1080},
     1,
     {1069, 1080},
     {"SBtn off", "LBtn off"}},
    {"10 of wide 65500x1500 on 1920x1080",
     10,
     {65500, 1500},
     {1920, 1080},
     1,
     {1920, 60},
     {"SBtn off", "LBtn off"}},
    {"8 of tall 1000x9000 on 1920x1080",
     8,
     {1000, 9000},
     {1920, 1080},
     1,
     {124, 1080},
     {"SBtn off", "LBtn off"}},
    {"8 of 320x240 on a screen smaller than the frame",
     8,
     {320, 240},
     {4, 10},
     1,
     {6, 17},
     {"SBtn off", "LBtn off"}},
};
