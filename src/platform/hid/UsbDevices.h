#pragma once

#include <filesystem>
#include <vector>

namespace sorvanne::platform {

// True when a USB device of that vendor with one of those products is plugged in, as the
// kernel lists them under `devices` (each device folder with idVendor and idProduct).
bool usbDevicePresent(int vendor, const std::vector<int>& products,
                      const std::filesystem::path& devices = "/sys/bus/usb/devices");

}  // namespace sorvanne::platform
