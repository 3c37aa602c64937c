/*
 * Hands each line to the installed function, or writes it with a newline to the fallback stream
 * and flushes, under the lock that exchange() also takes.
 */
#include "platform/LineSink.h"

#include <utility>

namespace sorvanne::platform {

LineSink::Function LineSink::exchange(Function sink) {
    const std::lock_guard guard(lock_);
    return std::exchange(sink_, std::move(sink));
}

void LineSink::write(const std::string& line) {
    const std::lock_guard guard(lock_);
    if (sink_) {
        sink_(line);
        return;
    }
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), fallback_);
    std::fflush(fallback_);
}

}  // namespace sorvanne::platform
