#pragma once

#include <string>

// path with its extension (see ExtractFileExt) replaced by ".ini", or ".ini" appended.
std::string ChangeFileExtToIni(const std::string& path);

// Where the settings file lives: beside the executable (exePath through ChangeFileExtToIni) when
// that file exists or its folder is writable, otherwise configFolder + "/nanomiru/nanomiru.ini".
std::string ChooseSettingsPath(const std::string& exePath, const std::string& configFolder);

// The settings file in configFolder: configFolder + "/nanomiru/nanomiru.ini".
std::string ConfigFolderSettingsPath(const std::string& configFolder);

// The settings file for this executable and user (see ChooseSettingsPath; a program built with
// NANOMIRU_SETTINGS_IN_CONFIG_FOLDER always takes the one in the user's config folder), or the
// override.
std::string SettingsFilePath();

// Makes SettingsFilePath() answer path (tests keep their settings in a temporary folder);
// an empty path restores the usual place.
void OverrideSettingsFilePath(const std::string& path);

// The user's desktop folder, or the home folder when there is no desktop folder on disk.
std::string GetDesktopPath();
