/*
 * A set of device and failure pairs, where a successful insertion means news.
 */
#include "platform/audio/FailureNotices.h"

namespace sorvanne::platform {

bool FailureNotices::first(const std::string& device, const std::string& failure) {
    if (told_.size() >= kMaxKept) return false;
    return told_.emplace(device, failure).second;
}

}  // namespace sorvanne::platform
