#pragma once

#include <functional>
#include <string>

namespace sorvanne {

// Something went wrong and the program goes on: one line on standard error. Readers refuse with
// Error, and what ends the program goes through fatal.
void warn(const std::string& message);

// A subsystem's status line ("IA: …", "Carreras: …"): one line on standard output, flushed, or
// to the sink a test set.
void report(const std::string& line);

// While it lives, status lines go to `sink` instead of standard output. Captures nest: the
// innermost one receives.
class ReportCapture {
public:
    explicit ReportCapture(std::function<void(const std::string&)> sink);
    ~ReportCapture();
    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;

private:
    std::function<void(const std::string&)> previous_;
};

}  // namespace sorvanne
