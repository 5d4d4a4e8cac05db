/*
 * Finds the notification LED folder, from QIRN_LED or by scanning the LED class folder, and
 * switches the LED by writing a level into the folder's brightness file.
 */
#include "platform/led.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

namespace led {
namespace {

constexpr const char* kLedClassFolder = "/sys/class/leds";

bool SuggestsNotification(std::string name) {
  // The match ignores case and looks for substrings, so "green:Status" counts.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static constexpr std::string_view kWords[] = {"notification", "indicator", "message", "mail", "status"};
  for (auto w : kWords) {
    if (name.find(w) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::string FindNotificationLed(const std::string& ledClassFolder) {
  std::error_code ec;
  std::vector<std::string> names;
  // An unreadable or missing folder gives no names, and so no LED.
  for (const auto& entry : std::filesystem::directory_iterator(ledClassFolder, ec)) {
    names.push_back(entry.path().filename().string());
  }
  // Sorting makes the same LED the one chosen every time.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    const auto folder = std::filesystem::path(ledClassFolder) / name;
    if (SuggestsNotification(name) && std::filesystem::exists(folder / "brightness", ec)) {
      return folder.string();
    }
  }
  return {};
}

std::string NotificationLedFolder() {
  // The configured folder is used as given, without being checked.
  if (const char* configured = std::getenv("QIRN_LED"); configured && *configured) return configured;
  return FindNotificationLed(kLedClassFolder);
}

bool SetNotificationLed(bool on) {
  const auto folder = NotificationLedFolder();
  if (folder.empty()) return false;
  const auto base = std::filesystem::path(folder);
  std::string level = "0";
  if (on) {
    level = "1";
    std::ifstream maxFile(base / "max_brightness");
    long maxLevel = 0;
    // A missing, unreadable or non-positive max_brightness leaves the level at 1.
    if (maxFile >> maxLevel && maxLevel > 0) level = std::to_string(maxLevel);
  }
  std::ofstream brightness(base / "brightness", std::ios::out | std::ios::trunc);
  if (!brightness) return false;
  brightness << level << '\n';
  // Flushing makes a failed write show in the returned state.
  brightness.flush();
  return static_cast<bool>(brightness);
}

}  // namespace led
