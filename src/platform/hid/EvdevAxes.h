#pragma once

#include <string>
#include <vector>

namespace sorvanne::platform {

// The HID generic-desktop usage of each SDL joystick axis of a Linux event device, from the
// device's sysfs capabilities/abs text (hexadecimal words, most significant first). SDL numbers
// the axes in the order of their event codes, leaving out the hat codes; the kernel gives HID
// usages 0x30…0x38 the event codes 0…8. Other axes get 0 (no generic-desktop usage). Without
// capabilities, axis k is taken as usage 0x30 + k.
std::vector<int> evdevAxisUsages(const std::string& absCapabilities, int axisCount);

}  // namespace sorvanne::platform
