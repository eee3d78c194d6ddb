#pragma once

#include <string>

class VideoSessions;

// The video module's sessions from file, loaded the first time they are asked for and kept for
// the rest of the run (FFmpeg's libraries do not unload cleanly). Throws Error naming the file
// and the reason when it is missing, cannot be loaded, or was built for another version of the
// program; a later call tries again.
VideoSessions& LoadVideoModule(const std::string& file);

// The program's video module: beside the program when it is there (a build folder), else in its
// installed place relative to the program's folder. Throws Error when the program's own file
// cannot be found.
std::string VideoModuleFile();
