/*
 * Works out, afresh on each call, where the settings file and the desktop folder are. For the
 * settings, an override comes first, then the build-time switch, and only then the choice between
 * the executable's folder and the config folder. Since that choice looks at the disk, its answer
 * can change while the program runs.
 */
#include "platform/files/AppPaths.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <filesystem>

#include "platform/files/FileName.h"

namespace {

#ifdef NANOMIRU_SETTINGS_IN_CONFIG_FOLDER
constexpr bool kSettingsInConfigFolder = true;
#else
constexpr bool kSettingsInConfigFolder = false;
#endif

std::string LocalPath(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

}  // namespace

std::string ChangeFileExtToIni(const std::string& path) {
  return ChangeFileExt(path, ".ini");
}

std::string ChooseSettingsPath(const std::string& exePath, const std::string& configFolder) {
  const std::string besideExe = ChangeFileExtToIni(exePath);
  // The error_code overloads turn a failed lookup into false, so a folder that cannot be examined
  // leads to the config folder instead of an exception.
  std::error_code error;
  if (std::filesystem::exists(besideExe, error)) return besideExe;
  const std::filesystem::path folder = std::filesystem::path(besideExe).parent_path();
  if (std::filesystem::is_directory(folder, error) && ::access(folder.c_str(), W_OK) == 0) {
    return besideExe;
  }
  return ConfigFolderSettingsPath(configFolder);
}

std::string ConfigFolderSettingsPath(const std::string& configFolder) {
  return configFolder + "/nanomiru/nanomiru.ini";
}

namespace {
std::string& SettingsOverride() {
  static std::string path;
  return path;
}
}  // namespace

void OverrideSettingsFilePath(const std::string& path) {
  SettingsOverride() = path;
}

std::string SettingsFilePath() {
  if (!SettingsOverride().empty()) return SettingsOverride();
  const std::string configFolder =
      LocalPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
  if (kSettingsInConfigFolder) return ConfigFolderSettingsPath(configFolder);
  // applicationFilePath() needs a QCoreApplication to exist; the returns above do not.
  return ChooseSettingsPath(LocalPath(QCoreApplication::applicationFilePath()), configFolder);
}

std::string GetDesktopPath() {
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  if (!desktop.isEmpty() && QFileInfo(desktop).isDir()) return LocalPath(desktop);
  return LocalPath(QDir::homePath());
}
