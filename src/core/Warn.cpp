/*
 * Sends warnings to standard error and status lines to standard output, through one sink per
 * stream that is built on first use.
 */
#include "core/Warn.h"

#include "platform/LineSink.h"

#include <utility>

namespace sorvanne {
namespace {

// Status lines may come from loader threads too.
platform::LineSink& reportSink() {
    static platform::LineSink sink(stdout);
    return sink;
}

platform::LineSink& warnings() {
    static platform::LineSink sink(stderr);
    return sink;
}

}  // namespace

void warn(const std::string& message) { warnings().write(message); }

void report(const std::string& line) { reportSink().write(line); }

ReportCapture::ReportCapture(std::function<void(const std::string&)> sink)
    : previous_(reportSink().exchange(std::move(sink))) {}

// Puts back the sink that was in place before, so nested captures must end in reverse order.
ReportCapture::~ReportCapture() { reportSink().exchange(std::move(previous_)); }

}  // namespace sorvanne
