#include "core/Warn.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace sorvanne {
namespace {

// Status lines may come from loader threads too.
std::mutex& sinkLock() {
    static std::mutex lock;
    return lock;
}

std::function<void(const std::string&)>& reportSink() {
    static std::function<void(const std::string&)> sink;
    return sink;
}

// One write per line, so lines from several threads never interleave.
void writeLine(std::FILE* stream, const std::string& text) {
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

}  // namespace

void warn(const std::string& message) { writeLine(stderr, message); }

void report(const std::string& line) {
    const std::lock_guard guard(sinkLock());
    if (reportSink())
        reportSink()(line);
    else
        writeLine(stdout, line);
}

ReportCapture::ReportCapture(std::function<void(const std::string&)> sink) {
    const std::lock_guard guard(sinkLock());
    previous_ = std::exchange(reportSink(), std::move(sink));
}

ReportCapture::~ReportCapture() {
    const std::lock_guard guard(sinkLock());
    reportSink() = std::move(previous_);
}

}  // namespace sorvanne
