#pragma once

#include <set>
#include <string>
#include <utility>

namespace sorvanne::platform {

// Which failures of the sound devices have been told: a device that will not open is tried again
// at every sound, and one line per device and failure is enough.
class FailureNotices {
public:
    // True the first time `failure` is seen on `device` (empty: the default output). Past
    // kMaxKept different failures nothing new is told.
    bool first(const std::string& device, const std::string& failure);

    static constexpr size_t kMaxKept = 32;

private:
    std::set<std::pair<std::string, std::string>> told_;
};

}  // namespace sorvanne::platform
