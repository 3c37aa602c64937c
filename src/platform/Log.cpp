#include "platform/Log.h"

#include "platform/LineSink.h"

#include <utility>

namespace sorvanne::platform {
namespace {

// Validation messages arrive on driver threads.
LineSink& logSink() {
    static LineSink sink(stderr);
    return sink;
}

}  // namespace

void setLogSink(std::function<void(const std::string&)> sink) { logSink().exchange(std::move(sink)); }

void log(const std::string& message) { logSink().write(message); }

}  // namespace sorvanne::platform
