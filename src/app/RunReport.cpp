/*
 * Formats the timing line from each series' percentiles and writes a JSON report as indented text.
 */
#include "app/RunReport.h"

#include "core/FileWrite.h"
#include "core/Percentile.h"
#include "core/Warn.h"

#include <cstdio>
#include <nlohmann/json.hpp>

namespace sorvanne {

void printPerformance(int width, int height, std::initializer_list<Timings> series, const std::string& tail) {
    std::string line = "Rendimiento " + std::to_string(width) + "×" + std::to_string(height) + ":";
    for (const Timings& s : series) {
        // snprintf stops at the buffer's size, so a very long series name cuts its own part short,
        // including the closing separator, and cannot overrun it.
        char part[96];
        std::snprintf(part, sizeof part, " %s med %.2f ms p95 %.2f ·", s.name, pct(s.ms, 0.5), pct(s.ms, 0.95));
        line += part;
    }
    std::printf("%s %s\n", line.c_str(), tail.c_str());
    std::fflush(stdout);
}

bool writeReport(const nlohmann::json& report, const std::string& path) {
    return writeOutput(path, report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

}  // namespace sorvanne
