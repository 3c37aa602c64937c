#include "platform/Log.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace sorvanne::platform {
namespace {

std::mutex& sinkLock() {
    static std::mutex lock;
    return lock;
}

std::function<void(const std::string&)>& logSink() {
    static std::function<void(const std::string&)> sink;
    return sink;
}

}  // namespace

void setLogSink(std::function<void(const std::string&)> sink) {
    const std::lock_guard guard(sinkLock());
    logSink() = std::move(sink);
}

// Validation messages arrive on driver threads.
void log(const std::string& message) {
    const std::lock_guard guard(sinkLock());
    if (logSink()) {
        logSink()(message);
        return;
    }
    const std::string line = message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace sorvanne::platform
