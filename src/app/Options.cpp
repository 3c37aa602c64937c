#include "app/Options.h"

#include "app/Startup.h"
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

// Options read by subsystems, some of which this version does not have yet: accepted and
// skipped here. The modes' own options come from their rows (modeOption).
const std::unordered_map<std::string, SkippedOption>& subsystemOptions() {
    static const std::unordered_map<std::string, SkippedOption> table = [] {
        std::unordered_map<std::string, SkippedOption> t;
        for (const char* o : {"--no-traffic", "--no-police", "--no-crash", "--no-heli", "--career",
                              "--multi-display-test", "--unplug-test", "--debug-hud", "--radio-log", "--audio-devices",
                              "--radio-test", "--pad-audio-test", "--lightbar-test", "--sound-trace",
                              "--sound-off", "--no-movies", "--skip-intro", "--music-off", "--music-test",
                              "--ui-hud-demo", "--engine", "--realtime", "--mute"})
            t[o] = {Arity::none, false};
        for (const char* o : {"--traffic-max", "--heat", "--test-plan", "--opponents", "--save", "--race",
                              "--garage-mode", "--garage-screen", "--garage-select", "--fe-angle", "--scene-car",
                              "--displays", "--players", "--split", "--radio-out", "--volume", "--iso",
                              "--lang", "--movie", "--music-volume"})
            t[o] = {Arity::value, false};
        for (const char* o : {"--sound-live", "--sound-test"}) t[o] = {Arity::optionalValue, false};
        t["--music-live"] = {Arity::optionalValue, true};
        t["--project"] = {Arity::value, true};
        t["--busted"] = {Arity::none, true};
        for (const char* o : {"--music-off", "--music-volume", "--music-test"}) t[o].built = true;
        for (const char* o : {"--no-traffic", "--no-police", "--no-crash", "--no-heli", "--debug-hud",
                              "--traffic-max", "--heat", "--test-plan", "--opponents", "--iso", "--lang"})
            t[o].built = true;
        for (const char* o : {"--sound-off", "--volume"}) t[o].built = true;
        for (const char* o : {"--movie", "--no-movies", "--skip-intro"}) t[o].built = true;
        for (const char* o : {"--sound-live", "--sound-test", "--sound-trace"}) t[o].built = true;
        t["--physics-trace"] = {Arity::none, true};
        for (const char* o : {"--radio-out", "--radio-log"}) t[o].built = true;
        t["--race"].built = true;
        t["--ui-hud-demo"].built = true;
        for (const char* o : {"--career", "--save"}) t[o].built = true;
        for (const char* o : {"--unplug-test", "--displays"}) t[o].built = true;
        for (const char* o : {"--scene-car", "--fe-angle"}) t[o].built = true;
        for (const char* o : {"--garage-mode", "--garage-screen", "--garage-select"}) t[o].built = true;
        for (const char* o : {"--players", "--split"}) t[o].built = true;
        return t;
    }();
    return table;
}

std::optional<SkippedOption> skippedOption(const std::string& argument) {
    if (auto mode = modeOption(argument)) return mode;
    if (auto it = subsystemOptions().find(argument); it != subsystemOptions().end()) return it->second;
    return std::nullopt;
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
    if (!v || !std::isfinite(*v) || *v < 0) {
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
    // The next argument as this option's value; none, said on standard error, at the end.
    auto take = [&]() -> std::optional<std::string> {
        if (i + 1 < count) return arguments[++i];
        warn(arguments[i] + ": falta el valor");
        return std::nullopt;
    };
    // A number, or none after saying what was wrong with the text.
    auto number = [&](const std::optional<std::string>& text, auto read, const char* fallback) {
        auto value = text ? read(*text) : std::nullopt;
        if (text && !value) rejected(arguments[i - 1], *text, fallback);
        return value;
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
            o.grade = number(take(), readFloat, "se ignora");
        } else if (a == "--cam") {
            o.camera.reset();
            if (auto v = take()) {
                const std::vector<float> n = floatList(*v);
                if (n.size() < 5) {
                    rejected(a, *v, "hacen falta 5 números x,y,z,rumbo,inclinación; se ignora");
                } else {
                    o.camera = CameraStart{n[0], n[1], n[2], n[3], n[4]};
                    if (n.size() != splitNonEmpty(*v, ',').size())
                        rejected(a, *v, "se saltan las piezas que no son números");
                }
            }
        } else if (a == "--carcam") {
            auto v = take();
            o.carCam = v ? std::optional(floatList(*v)) : std::nullopt;
            if (v && o.carCam->size() != 6)
                rejected(a, *v, "hacen falta 6 números ox,oy,oz,tx,ty,tz; se ignora");
            else if (v && o.carCam->size() != splitNonEmpty(*v, ',').size())
                rejected(a, *v, "se saltan las piezas que no son números");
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
            if (auto r = number(take(), readFloat, "se ignora")) {
                Config::nearRadius = *r;
                Config::maxNear = 400;
            }
        } else if (a == "--scale") {
            auto v = take();
            o.scale = number(v, readFloat, "se usa la escala dinámica");
            if (o.scale && !(std::isfinite(*o.scale) && *o.scale > 0)) {
                rejected(a, *v, "se usa la escala dinámica");
                o.scale.reset();
            }
        } else if (a == "--no-ui") {
            o.noUI = true;
        } else if (a == "--quit-after") {
            o.quitAfter = number(take(), readDouble, "se ignora");
        } else if (a == "--ui-test") {
            o.uiTest = take();
        } else if (a == "--ui-time") {
            auto v = take();
            o.uiTime = v ? duration(a, *v).value_or(2500) : 2500;
        } else if (a == "--screenshot") {
            o.screenshot = take();
        } else if (a == "--bench") {
            o.bench = true;
        } else if (a == "--frames") {
            o.frames = number(take(), readInt, "se usan 30 fotogramas").value_or(30);
        } else if (a == "--seconds") {
            auto v = take();
            o.seconds = v ? duration(a, *v).value_or(20) : 20;
        } else if (a == "--size") {
            if (auto v = take()) {
                std::vector<int> sides;
                const std::vector<std::string> pieces = splitNonEmpty(*v, 'x');
                for (const std::string& piece : pieces)
                    if (auto n = readInt(piece)) sides.push_back(*n);
                if (sides.size() != 2 || pieces.size() != 2)
                    rejected(a, *v, "se esperaba AxB, p. ej. 1280x720");
                else if (sides[0] >= 1 && sides[1] >= 1 && sides[0] <= kMaxSide && sides[1] <= kMaxSide)
                    o.size = {sides[0], sides[1]};
                else
                    rejected(a, *v, "cada lado va de 1 a 16384 píxeles");
            }
        } else if (auto skipped = skippedOption(a)) {
            if (!skipped->built) o.unbuilt.push_back(a);
            switch (skipped->arity) {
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
