#include "app/LightBarTestMode.h"

#include "core/CommandLine.h"
#include "core/Config.h"
#include "core/SettingsFile.h"
#include "input/LightBarConfig.h"

#include <cstdio>
#include <string>

namespace sorvanne {
namespace {

const char* stateName(PursuitLight state) {
    switch (state) {
        case PursuitLight::none: return "none";
        case PursuitLight::chase: return "chase";
        case PursuitLight::cooldown: return "cooldown";
        case PursuitLight::busted: return "busted";
        case PursuitLight::evaded: return "evaded";
    }
    return "none";
}

void enter(LightBar& bar, PursuitLight state, double now) {
    if (bar.pursuit == state) return;
    bar.pursuit = state;
    bar.stateSince = now;
}

constexpr double kStart = 100;

}  // namespace

void runLightBarTest(const std::vector<std::string>& arguments) {
    // The light bar takes its start-up override when it is first made, just below.
    Config::lightBar = CommandLine::valueAfter(arguments, "--lightbar");
    LightBar& bar = LightBar::shared();
    std::printf("Modo actual: %s (archivo: %s)\n", rawValue(bar.settings.mode), SettingsFile::path().c_str());

    struct Row {
        PursuitLight state;
        float heat;
    };
    static const Row rows[] = {{PursuitLight::none, 1},     {PursuitLight::chase, 1},  {PursuitLight::chase, 5},
                               {PursuitLight::cooldown, 3}, {PursuitLight::busted, 3}, {PursuitLight::evaded, 3}};
    const glm::vec3 paint(0.68f, 0.72f, 0.76f);
    for (const Row& row : rows) {
        // Every row samples from kStart, so a new state starts there: started at the previous
        // row's last sample it would be drawn 1.5 s before it began (evaded would never flash).
        enter(bar, row.state, kStart);
        bar.heat = row.heat;
        std::string colours;
        for (int i = 0; i < 16; ++i) {
            const glm::vec3 c = bar.color(i * 0.1 + kStart, paint);
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02X%02X%02X", unsigned(c.r * 255), unsigned(c.g * 255),
                          unsigned(c.b * 255));
            colours += (i ? " " : "") + std::string(hex);
        }
        std::printf("  %-9s calor %.0f: %s\n", stateName(row.state), double(row.heat), colours.c_str());
    }
    enter(bar, PursuitLight::none, bar.lastClock);
    bar.heat = 1;
}

}  // namespace sorvanne
