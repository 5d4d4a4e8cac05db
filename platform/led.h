// The notification LED through the Linux LED class: a folder holding a "brightness" file. The
// folder is $QIRN_LED, else the first LED under /sys/class/leds whose name suggests notification.
// A device without one is not an error: switching it does nothing.
#pragma once

#include <string>

namespace led {

// Switches the notification LED on (its max_brightness, else 1) or off (0). False when there is
// no LED or it cannot be written.
bool SetNotificationLed(bool on);
// The LED folder in use ("" when none).
std::string NotificationLedFolder();
// The first LED under ledClassFolder whose name suggests notification ("" when none).
std::string FindNotificationLed(const std::string& ledClassFolder);

}  // namespace led
