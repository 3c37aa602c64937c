#include "app/Options.h"

#include "core/CommandLine.h"
#include "core/Config.h"
#include "core/OptionTable.h"
#include "core/Warn.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace sorvanne {
namespace {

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

// The pieces of a list option that read as numbers within its row's range.
std::vector<float> floatList(const OptionRow& row, const std::string& text) {
    std::vector<float> values;
    for (const std::string& piece : splitNonEmpty(text, ','))
        if (auto v = readFloat(piece); v && *v >= row.low && *v <= row.high) values.push_back(*v);
    return values;
}

// Says so when pieces of a list option were left out, `kept` of them being numbers it takes.
void tellSkipped(const OptionRow& row, const std::string& text, size_t kept) {
    if (kept != splitNonEmpty(text, ',').size())
        CommandLine::refused(row.name, text, std::string(row.instead) + rangeText(row));
}

std::string lowercased(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace

Options Options::parse(const std::vector<std::string>& arguments, Help help) {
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

    for (; i < count; ++i) {
        const std::string& a = arguments[i];
        const OptionRow* row = findOption(a);
        // The option's value read by its row; none when missing or unusable (said).
        auto number = [&]() -> std::optional<double> {
            const auto v = take();
            return v ? CommandLine::checkedNumber(*row, *v) : std::nullopt;
        };
        if (a == "-h" || a == "--help") {
            if (help == Help::ignored) continue;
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
            const auto v = number();
            o.grade = v ? std::optional<float>(float(*v)) : std::nullopt;
        } else if (a == "--cam") {
            o.camera.reset();
            o.camNumbers.clear();
            o.camText = take();
            // How many numbers will do is the run's to say: some take three, some exactly five.
            if (o.camText) {
                o.camNumbers = floatList(*row, *o.camText);
                tellSkipped(*row, *o.camText, o.camNumbers.size());
                if (const auto& n = o.camNumbers; n.size() >= 5) o.camera = CameraStart{n[0], n[1], n[2], n[3], n[4]};
            }
        } else if (a == "--carcam") {
            o.carCam.reset();
            // Any count of numbers asks for the car; only six place the camera.
            if (auto v = take()) {
                const std::vector<float> numbers = floatList(*row, *v);
                if (!numbers.empty()) o.carCam = numbers;
                if (numbers.size() != 6)
                    CommandLine::refused(row->name, *v, "hacen falta 6 números ox,oy,oz,tx,ty,tz; no se fija la cámara");
                else
                    tellSkipped(*row, *v, numbers.size());
            }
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
            if (i + 1 < count && readDouble(arguments[i + 1])) {
                ++i;
                if (auto v = CommandLine::checkedNumber(*row, arguments[i])) o.autodrive = *v;
            }
        } else if (a == "--near") {
            if (auto r = number()) {
                Config::nearRadius = float(*r);
                Config::maxNear = 400;
            }
        } else if (a == "--scale") {
            const auto v = number();
            o.scale = v ? std::optional<float>(float(*v)) : std::nullopt;
        } else if (a == "--no-ui") {
            o.noUI = true;
        } else if (a == "--quit-after") {
            o.quitAfter = number();
        } else if (a == "--ui-test") {
            o.uiTest = take();
        } else if (a == "--ui-time") {
            o.uiTime = number().value_or(2500);
        } else if (a == "--screenshot") {
            o.screenshot = take();
        } else if (a == "--bench") {
            o.bench = true;
        } else if (a == "--frames") {
            // Whole numbers to 64 bits are exact; other spellings go through the row's check.
            const auto v = take();
            const std::optional<int64_t> exact = v ? readCount(*v) : std::nullopt;
            const std::optional<double> read = v && !exact ? CommandLine::checkedNumber(*row, *v) : std::nullopt;
            o.frames = exact ? *exact : read ? int64_t(*read) : 30;
        } else if (a == "--seconds") {
            o.seconds = number().value_or(20);
        } else if (a == "--size") {
            if (auto v = take()) {
                std::vector<int> sides;
                const std::vector<std::string> pieces = splitNonEmpty(*v, 'x');
                for (const std::string& piece : pieces)
                    if (auto n = readInt(piece)) sides.push_back(*n);
                // Pieces that are not whole numbers are skipped, as in the lists.
                const auto inRange = [&](int s) { return s >= row->low && s <= row->high; };
                if (sides.size() != 2) {
                    CommandLine::refused(a, *v, "se esperaba AxB, p. ej. 1280x720");
                } else if (!std::all_of(sides.begin(), sides.end(), inRange)) {
                    CommandLine::refused(a, *v, row->instead);
                } else {
                    if (pieces.size() != 2) CommandLine::refused(a, *v, "se toman sus dos números enteros");
                    o.size = {sides[0], sides[1]};
                }
            }
        } else if (row) {
            // A mode's option: its mode reads the values from the argument list.
            switch (row->arity) {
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
