#include "app/Options.h"

#include "core/CommandLine.h"
#include "core/Config.h"
#include "core/Warn.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

namespace sorvanne {
namespace {

// Options of other modes: accepted and skipped here, read by their own mode.
enum class Arity { none, value, optionalValue, two };

const std::unordered_map<std::string, Arity>& otherModeOptions() {
    static const std::unordered_map<std::string, Arity> table = [] {
        std::unordered_map<std::string, Arity> t;
        for (const char* o : {"--audit", "--physics-trace", "--no-traffic", "--no-police", "--no-crash",
                              "--no-heli", "--career-test", "--career", "--race-audit", "--prologue-test",
                              "--radar-test", "--quickrace-test", "--multi-display-test", "--unplug-test",
                              "--debug-hud", "--radio-log", "--audio-devices", "--radio-test",
                              "--pad-audio-test", "--lightbar-test", "--sound-dump", "--sound-trace",
                              "--sound-off", "--no-movies", "--skip-intro", "--music-off"})
            t[o] = Arity::none;
        for (const char* o : {"--traffic-test", "--traffic-max", "--heat", "--test-plan", "--race-test",
                              "--opponents", "--save", "--race", "--garage-test", "--garage-mode",
                              "--garage-screen", "--garage-select", "--garage-scene", "--fe-angle",
                              "--scene-car", "--garage-swap-test", "--fx-test", "--split-test", "--displays",
                              "--players", "--split", "--radio-out", "--volume", "--iso",
                              "--lang", "--movie", "--music-volume"})
            t[o] = Arity::value;
        for (const char* o : {"--physics-test", "--crash-test", "--heli-test", "--sound-live", "--sound-test"})
            t[o] = Arity::optionalValue;
        t["--make-icon"] = Arity::two;
        return t;
    }();
    return table;
}

std::vector<std::string> splitNonEmpty(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::vector<float> floatList(const std::string& text) {
    std::vector<float> values;
    for (const std::string& piece : splitNonEmpty(text, ','))
        if (auto v = readFloat(piece)) values.push_back(*v);
    return values;
}

constexpr int kMaxSide = 16384;

void rejected(const std::string& option, const std::string& value, const char* fallback) {
    warn(option + ": valor no válido «" + value + "»; " + fallback);
}

// A duration that later becomes a frame count: infinite, NaN or negative values would make that
// conversion undefined, so they take the fallback.
std::optional<double> duration(const std::string& option, const std::string& value) {
    auto v = readDouble(value);
    if (!v) return std::nullopt;
    if (!std::isfinite(*v) || *v < 0) {
        rejected(option, value, "se usa el valor por omisión");
        return std::nullopt;
    }
    return v;
}

std::string lowercased(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace

Options Options::parse(const std::vector<std::string>& arguments) {
    Options o;
    o.arguments = arguments;
    const size_t count = arguments.size();
    size_t i = 1;
    // The next argument as this option's value, when there is one.
    auto take = [&]() -> std::optional<std::string> {
        if (i + 1 < count) return arguments[++i];
        return std::nullopt;
    };

    for (; i < count; ++i) {
        const std::string& a = arguments[i];
        if (a == "-h" || a == "--help") {
            std::fputs(helpText().c_str(), stdout);
            std::fputs("\n", stdout);
            std::fflush(stdout);
            std::exit(0);
        } else if (a == "--data") {
            o.data = take();
        } else if (a == "--disc") {
            o.disc = take();
        } else if (a == "--lightbar") {
            Config::lightBar = take();
        } else if (a == "--grade") {
            auto v = take();
            o.grade = v ? readFloat(*v) : std::nullopt;
        } else if (a == "--cam") {
            auto v = take();
            o.camera = v ? std::optional(floatList(*v)) : std::nullopt;
        } else if (a == "--carcam") {
            auto v = take();
            o.carCam = v ? std::optional(floatList(*v)) : std::nullopt;
        } else if (a == "--drive") {
            o.drive = true;
        } else if (a == "--car") {
            o.car = true;
        } else if (a == "--car-preset") {
            if (auto v = take()) {
                const std::string l = lowercased(*v);
                Config::playerPreset = (l == "ninguno" || l == "none" || l == "stock")
                                           ? std::nullopt
                                           : std::optional<std::string>(*v);
            }
        } else if (a == "--autodrive") {
            // Only a following number is taken; anything else stays for the walk.
            if (i + 1 < count) {
                const std::string& next = arguments[i + 1];
                if (auto v = readDouble(next)) {
                    ++i;
                    if (std::isfinite(*v))
                        o.autodrive = *v;
                    else
                        rejected(a, next, "se ignora");
                }
            }
        } else if (a == "--near") {
            if (auto v = take()) {
                if (auto r = readFloat(*v)) {
                    Config::nearRadius = *r;
                    Config::maxNear = 400;
                }
            }
        } else if (a == "--scale") {
            auto v = take();
            o.scale = v ? readFloat(*v) : std::nullopt;
            if (o.scale && !(std::isfinite(*o.scale) && *o.scale > 0)) {
                rejected(a, *v, "se usa la escala dinámica");
                o.scale.reset();
            }
        } else if (a == "--no-ui") {
            o.noUI = true;
        } else if (a == "--ui-test") {
            o.uiTest = take();
        } else if (a == "--ui-time") {
            auto v = take();
            o.uiTime = v ? duration(a, *v).value_or(2500) : 2500;
        } else if (a == "--ui-hud-demo") {
            o.uiHudDemo = true;
        } else if (a == "--quit-after") {
            auto v = take();
            o.quitAfter = v ? readDouble(*v) : std::nullopt;
        } else if (a == "--screenshot") {
            o.screenshot = take();
        } else if (a == "--bench") {
            o.bench = true;
        } else if (a == "--frames") {
            auto v = take();
            o.frames = v ? readInt(*v).value_or(30) : 30;
        } else if (a == "--seconds") {
            auto v = take();
            o.seconds = v ? duration(a, *v).value_or(20) : 20;
        } else if (a == "--size") {
            if (auto v = take()) {
                std::vector<int> sides;
                for (const std::string& piece : splitNonEmpty(*v, 'x'))
                    if (auto n = readInt(piece)) sides.push_back(*n);
                if (sides.size() == 2) {
                    if (sides[0] >= 1 && sides[1] >= 1 && sides[0] <= kMaxSide && sides[1] <= kMaxSide)
                        o.size = {sides[0], sides[1]};
                    else
                        rejected(a, *v, "cada lado va de 1 a 16384 píxeles");
                }
            }
        } else if (auto it = otherModeOptions().find(a); it != otherModeOptions().end()) {
            switch (it->second) {
                case Arity::none: break;
                case Arity::value: take(); break;
                case Arity::optionalValue:
                    if (i + 1 < count && !(arguments[i + 1].size() > 0 && arguments[i + 1][0] == '-')) ++i;
                    break;
                case Arity::two: i = std::min(i + 2, count - 1); break;
            }
        } else {
            warn("argumento desconocido: " + a);
        }
    }

    if (!o.grade) {
        if (auto env = platform::environment("SORVANNE_GRADE")) o.grade = readFloat(*env);
    }
    return o;
}

}  // namespace sorvanne
