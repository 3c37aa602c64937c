// A player's path through the real window on a private X server: key taps typed into the window,
// the car steered by what the screen shows, what the player gets checked through the program's own
// reports (the front end's package dump, the race log, the save file).
#include "platform/image/Image.h"
#include "platform/process/ChildProcess.h"
#include "platform/window/VirtualDisplay.h"
#include "support/RunProgram.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace sorvanne::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

const fs::path kJourneyData = fs::path(SORVANNE_SAMPLE_DIR) / "map-data/SLUS-24680";
constexpr const char* kJourneyXdotool = "/usr/bin/xdotool";
// Generous for a loaded machine; each wait ends as soon as its report is there.
constexpr auto kJourneyWait = 60s;

Json journeyJson(const fs::path& path) {
    std::ifstream file(path);
    return Json::parse(file, nullptr, false);
}

// The game in the window of `display`, as a player starts it, with its front end dumping every
// frame's packages.
class JourneyGame {
public:
    JourneyGame(const std::string& display, const TempFolder& home, const std::vector<std::string>& extra = {})
        : display_(display), dump_(home / "fe-dump.txt") {
        fs::remove(dump_);
        env_.set("HOME", home.path().string())
            .set("XDG_DATA_HOME", (home / "xdg").string())
            .set("SORVANNE_DATA", std::nullopt)
            .set("SORVANNE_NO_ALERT", "1")
            .set("SORVANNE_FE_DUMP", dump_.string())
            .set("SDL_AUDIODRIVER", "dummy")
            .set("DISPLAY", display)
            .set("NO_AT_BRIDGE", "1");
        std::vector<std::string> arguments{"--data", kJourneyData.string(), "--skip-intro", "--no-movies"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        process_ = std::make_unique<platform::ChildProcess>(
            SORVANNE_BINARY, arguments,
            [this](std::string line) {
                std::lock_guard lock(mutex_);
                output_ += line + "\n";
            },
            [this](int status) {
                std::lock_guard lock(mutex_);
                status_ = status;
                ended_.notify_all();
            });
    }

    std::string output() const {
        std::lock_guard lock(mutex_);
        return output_;
    }
    bool said(const std::string& text) const { return output().find(text) != std::string::npos; }
    // The frame rate the game last reported, every two seconds; none before its first report.
    std::optional<double> fps() const {
        std::lock_guard lock(mutex_);
        const size_t at = output_.rfind("\nfps ");
        if (at == std::string::npos) return std::nullopt;
        return std::strtod(output_.c_str() + at + 5, nullptr);
    }

    const fs::path& dumpPath() const { return dump_; }

    // The packages the front end drew on its last frame, bottom first.
    std::vector<std::string> packages() const {
        std::ifstream file(dump_);
        std::vector<std::string> names;
        for (std::string line; std::getline(file, line);)
            if (line.rfind("== ", 0) == 0) names.push_back(line.substr(3));
        return names;
    }
    std::string top() const {
        const auto names = packages();
        return names.empty() ? "" : names.back();
    }
    // The top package's name and the texts it shows: menus that share a package differ in them.
    std::string screen() const {
        std::ifstream file(dump_);
        std::string key;
        for (std::string line; std::getline(file, line);) {
            if (line.rfind("== ", 0) == 0) {
                key = line.substr(3);
                continue;
            }
            const size_t open = line.find('"');
            const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
            if (close != std::string::npos) key += "|" + line.substr(open + 1, close - open - 1);
        }
        return key;
    }
    bool draws(const std::string& package) const {
        const auto names = packages();
        return std::find(names.begin(), names.end(), package) != names.end();
    }

    // Polls until `done`; false when the time runs out or the game has ended.
    bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = kJourneyWait) const {
        for (const auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (done()) return true;
            {
                std::lock_guard lock(mutex_);
                if (status_) return false;
            }
            std::this_thread::sleep_for(50ms);
        }
        return done();
    }
    bool waitForTop(const std::string& package) const { return waitFor([&] { return top() == package; }); }
    // Taps a key as a person does (down and straight up again), then waits until the top screen changes.
    bool tapUntilTheScreenChanges(const std::string& key) {
        const std::string before = screen();
        tap(key);
        if (!waitFor([&] { return screen() != before && !top().empty(); })) return false;
        // A leaving screen may change before the next one is up: the new one stays a moment.
        std::string last = screen();
        auto since = std::chrono::steady_clock::now();
        return waitFor([&] {
            const std::string now = screen();
            if (now != last) {
                last = now;
                since = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - since > 800ms;
        });
    }

    // One tap of a key into the window, e.g. "Return", "Right", "ctrl+q".
    void tap(const std::string& key) {
        xdotool("key", key);
        // Menus move one step a tap; a person's next tap comes later than the next frame.
        std::this_thread::sleep_for(400ms);
    }

    // A key held down, as a driver holds a pedal, until `done` or the time runs out; then let go.
    bool holdUntil(const std::string& key, const std::function<bool()>& done,
                   std::chrono::seconds limit = kJourneyWait) {
        xdotool("keydown", key);
        const bool reached = waitFor(done, limit);
        xdotool("keyup", key);
        return reached;
    }

    // Presses or lets go of a key, as the driver below keeps a pedal or the steering down.
    void setKey(const std::string& key, bool down) { xdotool(down ? "keydown" : "keyup", key); }

    void holdFor(const std::string& key, std::chrono::milliseconds duration) {
        xdotool("keydown", key);
        std::this_thread::sleep_for(duration);
        xdotool("keyup", key);
    }

    // Quits with Ctrl+Q; the exit status, none when it did not end.
    std::optional<int> quit() {
        tap("ctrl+q");
        std::unique_lock lock(mutex_);
        ended_.wait_for(lock, 30s, [&] { return status_.has_value(); });
        return status_;
    }

private:
    void xdotool(const std::string& action, const std::string& key) {
        RunSettings settings;
        settings.env = {{"DISPLAY", display_}};
        const ProgramResult r = runProgram({kJourneyXdotool, action, key}, settings);
        EXPECT_EQ(r.status, 0) << r.err;
    }

    std::string display_;
    fs::path dump_;
    ScopedEnv env_;
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    std::string output_;
    std::optional<int> status_;
    std::unique_ptr<platform::ChildProcess> process_;
};

struct RoadPoint {
    double x = 0, y = 0;
};

// The sample city's roads, as a player who knows it sees them: 40 m wide every 100 m across the
// 800 m square of blocks and parks.
bool cityRoad(double x, double y) {
    const auto onLine = [](double v) { return std::abs(v - 100 * std::round(v / 100)) <= 20; };
    return x >= 0 && y >= 0 && x <= 800 && y <= 800 && (onLine(x) || onLine(y));
}

// What the minimap shows in one capture of the screen, in the car's frame: the map turns with the
// car, so ahead is up, and the player's arrow marks its centre. The sample HUD puts that centre
// 234 canvas units left of the screen's and 165 below it, on a canvas 480 units high; its rim's
// markers sit 61.44 units out, which on the map is 84 m.
class MinimapView {
public:
    // A marker on the map, in metres ahead of the car and to its left; one on the rim is farther.
    struct Mark {
        double ahead = 0, left = 0;
        bool onRim = false;
        double bearing() const { return std::atan2(left, ahead); }
        double distance() const { return std::hypot(ahead, left); }
    };

    explicit MinimapView(platform::Image screen) : screen_(std::move(screen)) {
        scale_ = screen_.height / 480.0;
        centreX_ = screen_.width / 2.0 - 234 * scale_;
        centreY_ = screen_.height / 2.0 + 165 * scale_;
        rimPx_ = 61.44 * scale_;
        // The yellow arrow stands on the centre.
        double sx = 0, sy = 0;
        int n = 0;
        scan(8, [&](double dx, double dy, const uint8_t* p) {
            if (p[0] > 200 && p[1] > 150 && p[2] < 90) sx += dx, sy += dy, ++n;
        });
        if (n >= 6) centreX_ += sx / n, centreY_ += sy / n;
    }

    // Which way north lies, in radians from ahead, positive to the left: the dark disc of the
    // north letter near the rim, which turns with the map.
    std::optional<double> north() const {
        double sx = 0, sy = 0;
        int n = 0;
        scan(66, [&](double dx, double dy, const uint8_t* p) {
            const int red = p[0], green = p[1], blue = p[2];
            const bool disc = std::max({red, green, blue}) < 60 && std::abs(green - red) <= 4 && blue - red <= 10;
            if (disc && std::hypot(dx, dy) > 44 * scale_) sx += dx, sy += dy, ++n;
        });
        if (n < 20) return std::nullopt;
        return std::atan2(-sx, -sy);
    }

    // A point of the map read from the screen, in metres ahead of the car and to its left.
    struct Sample {
        double ahead = 0, left = 0;
        bool road = false;
    };
    // Every third pixel of the map between the arrow and the north letter: road (light grey) or not.
    std::vector<Sample> samples() const {
        std::vector<Sample> out;
        const double inner = 8 * scale_, outer = 48 * scale_;
        for (double dy = -outer; dy <= outer; dy += 3)
            for (double dx = -outer; dx <= outer; dx += 3) {
                const double r = std::hypot(dx, dy);
                const int x = int(std::lround(centreX_ + dx)), y = int(std::lround(centreY_ + dy));
                if (r < inner || r > outer || x < 0 || y < 0 || x >= screen_.width || y >= screen_.height) continue;
                const uint8_t* p = &screen_.rgba[(size_t(y) * size_t(screen_.width) + size_t(x)) * 4];
                const int low = std::min({p[0], p[1], p[2]}), high = std::max({p[0], p[1], p[2]});
                out.push_back({-dy * metresPerPixel(), -dx * metresPerPixel(), low > 110 && high - low < 40});
            }
        return out;
    }

    // The next checkpoint's marker, where the story sends the player: magenta.
    std::optional<Mark> target() const {
        return find([](int r, int g, int b) { return r > 170 && g < 90 && b > 120; });
    }
    // The car lot's pin: blue.
    std::optional<Mark> carLot() const {
        return find([](int r, int g, int b) { return b > 150 && r < 90 && g < 150 && b - g > 60; });
    }
    // How far the road runs from the car along `angle` (radians, 0 ahead, positive to the left), in
    // metres, up to near the rim: a block or a park ends it.
    double road(double angle) const {
        const double end = 0.92 * rimPx_;
        for (double r = 10 * scale_; r < end; r += 1) {
            const int x = int(std::lround(centreX_ - std::sin(angle) * r));
            const int y = int(std::lround(centreY_ - std::cos(angle) * r));
            if (x < 0 || y < 0 || x >= screen_.width || y >= screen_.height) return r * metresPerPixel();
            const uint8_t* p = &screen_.rgba[(size_t(y) * size_t(screen_.width) + size_t(x)) * 4];
            const int red = p[0], green = p[1], blue = p[2];
            const bool dark = std::max({red, green, blue}) < 115;
            const bool park = green > red + 30 && green > blue + 15;
            if (dark || park) return r * metresPerPixel();
        }
        return end * metresPerPixel();
    }

private:
    static constexpr double kRimMetres = 84;
    double metresPerPixel() const { return kRimMetres / rimPx_; }

    // Every pixel within `radius` canvas units of the centre, with its offset in pixels.
    template <class F>
    void scan(double radius, F&& visit) const {
        const double r = radius * scale_;
        for (int y = std::max(0, int(centreY_ - r)); y <= std::min(screen_.height - 1, int(centreY_ + r)); ++y)
            for (int x = std::max(0, int(centreX_ - r)); x <= std::min(screen_.width - 1, int(centreX_ + r)); ++x) {
                const double dx = x - centreX_, dy = y - centreY_;
                if (dx * dx + dy * dy <= r * r)
                    visit(dx, dy, &screen_.rgba[(size_t(y) * size_t(screen_.width) + size_t(x)) * 4]);
            }
    }
    template <class Colour>
    std::optional<Mark> find(Colour colour) const {
        double sx = 0, sy = 0;
        int n = 0;
        scan(70, [&](double dx, double dy, const uint8_t* p) {
            if (!colour(p[0], p[1], p[2])) return;
            sx += dx;
            sy += dy;
            ++n;
        });
        if (n < 6) return std::nullopt;
        sx /= n;
        sy /= n;
        return Mark{-sy * metresPerPixel(), -sx * metresPerPixel(), std::hypot(sx, sy) > rimPx_ - 3 * scale_};
    }

    platform::Image screen_;
    double scale_ = 1, centreX_ = 0, centreY_ = 0, rimPx_ = 1;
};

// Drives the car as a player does, with W, A, S, D and the handbrake, keeping to a speed by the
// HUD's speed number; the minimap's roads and markers are read from the screen.
class RoadDriver {
public:
    RoadDriver(JourneyGame& game, const VirtualDisplay& display) : game_(game), display_(display) {}
    ~RoadDriver() { letGo(); }

    struct Pose {
        RoadPoint at, heading;
    };

    std::optional<MinimapView> look() const {
        std::optional<platform::Image> screen = display_.screen();
        if (!screen || screen->width == 0) return std::nullopt;
        return MinimapView(std::move(*screen));
    }

    // The car stands within `reach` m of `near`, as a player knows it is by the car lot: the next
    // reading of the minimap looks that far around it.
    void startNear(RoadPoint near, double reach) {
        last_ = Pose{near, {1, 0}};
        reach_ = reach;
    }

    // Where the car is, read from the minimap as a player who knows the city reads it: the heading
    // from the north letter, the place where the city's roads laid over the map match it best
    // near where the car was last. None when the minimap cannot be read.
    std::optional<Pose> locate(const MinimapView& view) {
        const std::optional<double> north = view.north();
        const std::vector<MinimapView::Sample> samples = view.samples();
        if (!north || !last_ || samples.size() < 100) return std::nullopt;
        const auto now = std::chrono::steady_clock::now();
        // Since the last reading the car went on along its heading by the HUD's speed.
        const double seconds = std::min(std::chrono::duration<double>(now - lastAt_).count(), 2.0);
        const double metres = reach_ > kTrackReach ? 0 : hudSpeed().value_or(0) / 3.6 * seconds;
        const RoadPoint near{last_->at.x + last_->heading.x * metres, last_->at.y + last_->heading.y * metres};
        const auto score = [&](double x, double y, double heading) {
            const double c = std::cos(heading), s = std::sin(heading);
            int n = 0;
            for (const MinimapView::Sample& p : samples)
                n += cityRoad(x + p.ahead * c - p.left * s, y + p.ahead * s + p.left * c) == p.road;
            return n;
        };
        // Coarse over the whole reach, then fine around the best; the fine plateau's middle.
        double bestX = near.x, bestY = near.y, bestHeading = M_PI / 2 - *north;
        int best = -1;
        for (int turn = -2; turn <= 2; ++turn) {
            const double heading = M_PI / 2 - *north + turn * 0.025;
            for (double dy = -reach_; dy <= reach_; dy += 1)
                for (double dx = -reach_; dx <= reach_; dx += 1)
                    if (const int n = score(near.x + dx, near.y + dy, heading); n > best)
                        best = n, bestX = near.x + dx, bestY = near.y + dy, bestHeading = heading;
        }
        const double coarseX = bestX, coarseY = bestY, coarseHeading = bestHeading;
        double sx = 0, sy = 0, sh = 0;
        int ties = 0;
        best = -1;
        for (int turn = -2; turn <= 2; ++turn)
            for (double dy = -1; dy <= 1; dy += 0.25)
                for (double dx = -1; dx <= 1; dx += 0.25) {
                    const double heading = coarseHeading + turn * 0.008;
                    const int n = score(coarseX + dx, coarseY + dy, heading);
                    if (n > best) best = n, sx = sy = sh = 0, ties = 0;
                    if (n == best) sx += coarseX + dx, sy += coarseY + dy, sh += heading, ++ties;
                }
        const Pose pose{{sx / ties, sy / ties}, {std::cos(sh / ties), std::sin(sh / ties)}};
        // The screen shows the car a moment late: a turning car is steered by where it will point.
        if (reach_ <= kTrackReach && seconds > 0) {
            const double rate = std::remainder(sh / ties - std::atan2(last_->heading.y, last_->heading.x), 2 * M_PI) / seconds;
            turning_ = std::clamp(rate, -4.0, 4.0);
        }
        last_ = pose;
        lastAt_ = now;
        reach_ = kTrackReach;
        return pose;
    }

    // Follows `path` at about `kmh` until the car is within `reach` m of its end; the handbrake
    // then stops it. With `toMarker` the path ends at the target's marker once the map shows it
    // inside its rim, and the drive is over when the marker goes. `over`, when given, ends the drive
    // (the keys let go) as soon as it holds, as a race's end does. False when a leg takes longer
    // than `limit` (a car that keeps going on a slow machine is not stuck) or the game ends.
    bool follow(std::vector<RoadPoint> path, double kmh, double reach, std::chrono::seconds limit,
                bool toMarker = false, const std::function<bool()>& over = nullptr) {
        size_t leg = 0;
        bool markerSeen = false;
        int unread = 0;
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (over && over()) {
                letGo();
                return true;
            }
            const std::optional<MinimapView> view = look();
            const std::optional<Pose> p = view ? locate(*view) : std::nullopt;
            if (!p) {
                if (++unread > 50) {
                    trail_.push_back("the minimap is not read");
                    return false;
                }
                std::this_thread::sleep_for(40ms);
                continue;
            }
            unread = 0;
            if (toMarker) {
                const std::optional<MinimapView::Mark> marker = view->target();
                if (marker && !marker->onRim) {
                    markerSeen = true;
                    path.back() = {p->at.x + marker->ahead * p->heading.x - marker->left * p->heading.y,
                                   p->at.y + marker->ahead * p->heading.y + marker->left * p->heading.x};
                } else if (markerSeen && !marker) {
                    stop();
                    return true;
                }
            }
            const std::optional<double> speed = hudSpeed();
            char where[160];
            std::snprintf(where, sizeof where, "(%.0f, %.0f) → (%.2f, %.2f) leg %zu %.0f km/h · ", p->at.x, p->at.y,
                          p->heading.x, p->heading.y, leg, speed.value_or(-1));
            note(where);
            // The end counts on the last leg only: a lap passes it on its first.
            const RoadPoint last = path.back();
            if (leg + 2 >= path.size() && std::hypot(last.x - p->at.x, last.y - p->at.y) < reach) {
                stop();
                return true;
            }
            // The leg ends once the car is abreast of its far point.
            while (leg + 1 < path.size() && along(path[leg], path[leg + 1], p->at) > -kTurnIn) {
                ++leg;
                end = std::chrono::steady_clock::now() + limit;
            }
            const RoadPoint aim = lookAhead(path, leg, p->at);
            const double turn = std::remainder(std::atan2(p->heading.x * (aim.y - p->at.y) - p->heading.y * (aim.x - p->at.x),
                                                          p->heading.x * (aim.x - p->at.x) + p->heading.y * (aim.y - p->at.y)) -
                                                   turning_ * latency(),
                                               2 * M_PI);
            // Slow for a corner ahead, as a driver does: the car turns tightly only at low speed.
            // On a screen that changes only a few times a second, slower still: a driver steers
            // by what the screen showed last.
            const double target = std::min(leg + 2 < path.size() && cornerAngle(path, leg) > 0.5 &&
                                                   along(path[leg], path[leg + 1], p->at) > -kCornerReach
                                               ? kCornerKmh
                                               : kmh,
                                           frameRateKmh());
            drive(turn, target, speed);
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // The last seconds of the drive: where one that did not arrive went wrong.
    std::string trail() const {
        std::string text;
        for (const std::string& step : trail_) text += step;
        return text;
    }

    void letGo() {
        for (const char* key : {"w", "a", "d", "s", "space"}) set(key, false);
    }

    // The speed the HUD shows, in km/h; none while it shows none.
    std::optional<double> speed() const { return hudSpeed(); }

private:
    static constexpr double kLookAhead = 9, kTurnIn = 6, kDeadBand = 0.04, kCornerReach = 30, kCornerKmh = 12;
    // How far from where it was last read the car is looked for on the next reading, in metres.
    static constexpr double kTrackReach = 6;
    // How late the screen shows the car, in seconds, at a high frame rate.
    static constexpr double kLatency = 0.25;
    static constexpr double kMetresPerFrame = 1.5;

    // The most a driver dares at the game's frame rate: about 1.5 m a frame, never under the
    // corner speed; no limit before the game has told its rate.
    double frameRateKmh() const {
        const std::optional<double> fps = game_.fps();
        return fps && *fps > 0 ? std::max(kCornerKmh, kMetresPerFrame * *fps * 3.6) : 1e9;
    }
    // How late the screen shows the car: a frame of the game later still on a slow machine.
    double latency() const {
        const std::optional<double> fps = game_.fps();
        return kLatency + (fps && *fps > 0 ? std::min(1 / *fps, 0.5) : 0.0);
    }

    // How far the path turns at the end of leg `leg`, in radians.
    static double cornerAngle(const std::vector<RoadPoint>& path, size_t leg) {
        const RoadPoint a = path[leg], b = path[leg + 1], c = path[leg + 2];
        const double in = std::atan2(b.y - a.y, b.x - a.x), out = std::atan2(c.y - b.y, c.x - b.x);
        return std::abs(std::remainder(out - in, 2 * M_PI));
    }

    // Steers toward `turn` (radians, positive to the left) and keeps to about `kmh`.
    void drive(double turn, double kmh, std::optional<double> speed) {
        set("space", false);
        set("a", turn > kDeadBand);
        set("d", turn < -kDeadBand);
        // Gas with the wheels turned hard spins the car round: a driver turns first.
        set("w", speed && *speed < kmh && (std::abs(turn) < 0.6 || *speed < 6));
        set("s", speed && *speed > kmh + 5);
    }
    void stop() {
        set("w", false);
        set("a", false);
        set("d", false);
        set("s", false);
        set("space", true);
    }
    void note(const std::string& step) {
        if (++ticks_ % 12 != 0) return;
        trail_.push_back(step);
        if (trail_.size() > 16) trail_.pop_front();
    }

    // How far past `b`, along a → b, the point `p` is (negative before b).
    static double along(RoadPoint a, RoadPoint b, RoadPoint p) {
        const double dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
        return length > 0 ? ((p.x - b.x) * dx + (p.y - b.y) * dy) / length : 0;
    }
    // The point kLookAhead m on along the path from where the car is abreast of leg `leg`.
    static RoadPoint lookAhead(const std::vector<RoadPoint>& path, size_t leg, RoadPoint at) {
        if (leg + 1 >= path.size()) return path.back();
        RoadPoint a = path[leg], b = path[leg + 1];
        double length = std::hypot(b.x - a.x, b.y - a.y);
        double t = std::clamp(length + along(a, b, at), 0.0, length) + kLookAhead;
        while (t > length && leg + 2 < path.size()) {
            t -= length;
            ++leg;
            a = path[leg];
            b = path[leg + 1];
            length = std::hypot(b.x - a.x, b.y - a.y);
        }
        t = std::min(t, length);
        return length > 0 ? RoadPoint{a.x + (b.x - a.x) * t / length, a.y + (b.y - a.y) * t / length} : b;
    }
    // The number the HUD draws above "KM/H": one digit a text, ones first.
    std::optional<double> hudSpeed() const {
        std::ifstream lines(game_.dumpPath());
        std::vector<int> digits;
        for (std::string line; std::getline(lines, line);) {
            if (line.find("\"KM/H\"") != std::string::npos) {
                if (digits.empty()) return std::nullopt;
                double value = 0;
                for (size_t k = digits.size(); k-- > 0;) value = value * 10 + digits[k];
                return value;
            }
            const size_t open = line.find('"');
            const bool digit = open != std::string::npos && open + 2 < line.size() && line[open + 2] == '"' &&
                               std::isdigit(static_cast<unsigned char>(line[open + 1]));
            if (digit)
                digits.push_back(line[open + 1] - '0');
            else
                digits.clear();
        }
        return std::nullopt;
    }
    void set(const std::string& key, bool down) {
        if (down == (held_.count(key) > 0)) return;
        game_.setKey(key, down);
        if (down)
            held_.insert(key);
        else
            held_.erase(key);
    }

    JourneyGame& game_;
    const VirtualDisplay& display_;
    std::set<std::string> held_;
    std::deque<std::string> trail_;
    int ticks_ = 0;
    std::optional<Pose> last_;
    std::chrono::steady_clock::time_point lastAt_;
    double reach_ = kTrackReach;
    double turning_ = 0;  // radians a second, to the left
};

class PlayerJourney : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(kJourneyXdotool, X_OK) != 0) GTEST_SKIP() << "xdotool no está instalado";
        display = VirtualDisplay::start(320, 240);
        if (!display) GTEST_SKIP() << "Xvfb no está instalado";
    }
    // From the splash to the main menu: the splash takes keys once it has shown a little while.
    static void toMainMenu(JourneyGame& game) {
        ASSERT_TRUE(game.waitForTop("TQ_LS_Splash")) << game.output();
        for (int tries = 0; tries < 20 && game.top() == "TQ_LS_Splash"; ++tries) {
            game.tap("Return");
            game.waitFor([&] { return game.top() != "TQ_LS_Splash"; }, 2s);
        }
        ASSERT_TRUE(game.waitForTop("MainMenu")) << game.output();
    }
    std::unique_ptr<VirtualDisplay> display;
};

TEST_F(PlayerJourney, NewCareerThenContinueInTheSavedCarThenAQuickRaceToItsResults) {
    TempFolder home;
    const fs::path user = home / "xdg/Sorvanne";

    {
        SCOPED_TRACE("splash, main menu, career, New game: the prologue's first race starts");
        JourneyGame game(display->name(), home);
        toMainMenu(game);
        ASSERT_TRUE(game.tapUntilTheScreenChanges("Return")) << game.output();
        ASSERT_TRUE(game.waitForTop("MainMenu_Sub")) << game.output();
        game.tap("Right");
        game.tap("Return");
        ASSERT_TRUE(game.waitFor([&] { return game.said("Carrera 16.1.0 (") && game.said("\n  ¡YA!\n"); }))
            << game.output();
        EXPECT_TRUE(game.said("Prólogo: 16.1.0")) << game.output();
        EXPECT_TRUE(game.draws("HUD_SingleRace")) << "the race's HUD";
        EXPECT_EQ(game.quit(), 0) << game.output();
        const Json save = journeyJson(user / "save.json");
        ASSERT_TRUE(save.is_object());
        EXPECT_EQ(save["currentBin"], 16);
        EXPECT_EQ(save["currentCar"], "M3GTRCAREERSTART");
    }

    {
        SCOPED_TRACE("restart, main menu, career, Continue: the saved bin in the saved car");
        // As after the prologue and a purchase at the car lot: a model without a preset, tuned.
        Json save = journeyJson(user / "save.json");
        save["currentBin"] = 15;
        save["cars"] = {"RX8"};
        save["currentCar"] = "RX8";
        save.erase("prologueCarLost");
        std::ofstream(user / "save.json") << save.dump();
        std::ofstream(user / "garage.json") << R"({"cars": {"RX8": {"kit": 0}}})";

        JourneyGame game(display->name(), home);
        toMainMenu(game);
        ASSERT_TRUE(game.tapUntilTheScreenChanges("Return")) << game.output();
        ASSERT_TRUE(game.waitForTop("MainMenu_Sub")) << game.output();
        game.tap("Return");
        ASSERT_TRUE(game.waitFor([&] { return game.said("Carrera profesional: coche RX8 (RX8)\n"); })) << game.output();
        EXPECT_TRUE(game.said("Carrera profesional: bin 15 · ")) << game.output();
        EXPECT_FALSE(game.said("no hay preset")) << game.output();
        EXPECT_TRUE(game.waitFor([&] { return !game.draws("MainMenu_Sub") && !game.draws("MainMenu"); }))
            << "in play, the menus gone";
        EXPECT_EQ(game.quit(), 0) << game.output();
        EXPECT_EQ(journeyJson(user / "save.json")["currentCar"], "RX8");
    }

    {
        SCOPED_TRACE("main menu, quick race, one player, a track, a car: the race, then its results");
        JourneyGame game(display->name(), home);
        toMainMenu(game);
        game.tap("Right");
        game.tap("Right");
        // Quick race, then one player.
        for (int screen = 0; screen < 2; ++screen)
            ASSERT_TRUE(game.tapUntilTheScreenChanges("Return")) << screen << "\n" << game.output();
        // The race kinds run circuit, sprint, drag, knockout, speed trap, toll booth: the toll-booth
        // run, whose clock ends it even for a player who stands still.
        for (int kind = 0; kind < 5; ++kind) game.tap("Right");
        // The kind, its first track, its options; then the car starts the race.
        for (int screen = 0; screen < 3; ++screen)
            ASSERT_TRUE(game.tapUntilTheScreenChanges("Return")) << screen << "\n" << game.output();
        game.tap("Return");
        ASSERT_TRUE(game.waitFor([&] { return game.said("Carrera 1.6.1 (PEAJE_CENTRO)") && game.said("\n  ¡YA!\n"); }))
            << game.output();
        EXPECT_TRUE(game.draws("HUD_SingleRace")) << "the race's HUD";
        // Standing at the start, the player runs out of time: the race ends and its results follow.
        ASSERT_TRUE(game.waitForTop("PostRace_Results")) << game.output();
        EXPECT_TRUE(game.said("Resultado 1.6.1: perdida")) << game.output();
        EXPECT_EQ(game.quit(), 0) << game.output();
    }
}

TEST_F(PlayerJourney, EscapeGoesBackInTheQuickRaceMenusAndQuittingTheRaceLeavesItForTheCareer) {
    TempFolder home;
    JourneyGame game(display->name(), home);
    toMainMenu(game);
    game.tap("Right");
    game.tap("Right");
    for (int screen = 0; screen < 2; ++screen)
        ASSERT_TRUE(game.tapUntilTheScreenChanges("Return")) << screen << "\n" << game.output();
    const std::string kinds = game.top();
    // Each screen's Escape goes back one screen; Return then goes on again.
    const char* const forward[] = {"Track_Select", "Track_Options", "Car_Select"};
    std::string before = kinds;
    for (const char* next : forward) {
        ASSERT_TRUE(game.tapUntilTheScreenChanges("Return")) << next << "\n" << game.output();
        ASSERT_EQ(game.top(), next) << game.output();
        game.tap("Escape");
        EXPECT_TRUE(game.waitForTop(before)) << "Escape on " << next << " gives " << game.top();
        ASSERT_TRUE(game.tapUntilTheScreenChanges("Return")) << next << "\n" << game.output();
        ASSERT_EQ(game.top(), next) << game.output();
        before = next;
    }
    EXPECT_FALSE(game.said("¡YA!")) << "no race started by Escape:\n" << game.output();
    game.tap("Return");
    ASSERT_TRUE(game.waitFor([&] { return game.said("\n  ¡YA!\n"); })) << game.output();

    // Pause, then its fourth entry: the race is left before the main menu shows.
    game.tap("Escape");
    ASSERT_TRUE(game.waitForTop("Pause_Main")) << game.output();
    for (int step = 0; step < 3; ++step) game.tap("Right");
    game.tap("Return");
    ASSERT_TRUE(game.waitForTop("MainMenu")) << game.output();
    EXPECT_TRUE(game.said(" abandonada\n")) << game.output();
    EXPECT_FALSE(game.draws("HUD_SingleRace")) << "the race's HUD is gone";

    // Career, Continue: the career starts (a new one, from the prologue), not the old race.
    ASSERT_TRUE(game.tapUntilTheScreenChanges("Return")) << game.output();
    ASSERT_TRUE(game.waitForTop("MainMenu_Sub")) << game.output();
    game.tap("Return");
    EXPECT_TRUE(game.waitFor([&] { return game.said("Prólogo: 16.1.0"); })) << game.output();
    EXPECT_EQ(game.quit(), 0) << game.output();
}

// A new career as a player starts it, driven by the minimap: the prologue's first race ends with
// its phone call, the two laps round the square and the sprint are won at the finish, past their
// results. The last race ends in the arrest, which leaves the player at the car lot's door with the
// lot's pin ahead on the minimap: driving in opens the lot's menu, a purchase there starts the drive
// to the safehouse, whose marker waits on the minimap's rim; the new car drives across the city
// into the safehouse's garage, where the career is saved.
TEST_F(PlayerJourney, FromANewCareerThroughThePrologueAndTheCarLotToTheSafehouseToSave) {
    // The minimap read from the screen wants more pixels than the menus.
    display = VirtualDisplay::start(640, 480);
    ASSERT_TRUE(display);
    TempFolder home;
    const fs::path save = home / "xdg/Sorvanne/save.json";
    // Without traffic or free-roam police: a passing car knocks the car off its line, and an arrest
    // puts it at the safehouse's door, where a driver who reads the minimap near where the car was
    // never looks. The prologue's own scripted cop still comes in its race.
    JourneyGame game(display->name(), home, {"--no-traffic", "--no-police"});
    RoadDriver driver(game, *display);
    toMainMenu(game);
    ASSERT_TRUE(game.tapUntilTheScreenChanges("Return")) << game.output();
    ASSERT_TRUE(game.waitForTop("MainMenu_Sub")) << game.output();
    game.tap("Right");
    game.tap("Return");

    // Each race starts on the avenue y = 100 at x = 150, facing east: the sprints run up it to the
    // finish at x = 650, the laps go round the square of avenues 100 … 300 the one way its gates allow.
    const std::vector<RoadPoint> sprint = {{150, 100}, {760, 100}};
    const std::vector<RoadPoint> lap = {{150, 100}, {300, 100}, {300, 300}, {100, 300}, {100, 100}, {260, 100}};
    const auto race = [&](const std::string& id, const std::vector<RoadPoint>& path, double kmh, bool byScript) {
        SCOPED_TRACE("race " + id);
        const std::string started = "Carrera " + id + " (";
        ASSERT_TRUE(game.waitFor([&] {
            const std::string out = game.output();
            const size_t at = out.find(started);
            return at != std::string::npos && out.find("\n  ¡YA!\n", at) != std::string::npos;
        })) << game.output();
        const std::string ended = byScript ? "Carrera " + id + ": terminada por el guion\n" : "Resultado " + id + ": ";
        driver.startNear(path.front(), 10);
        ASSERT_TRUE(driver.follow(path, kmh, 3, 3 * kJourneyWait, false, [&] { return game.said(ended); }))
            << game.output() << driver.trail();
        if (!byScript) {
            EXPECT_TRUE(game.said("Resultado " + id + ": GANADA")) << game.output();
            ASSERT_TRUE(game.waitForTop("PostRace_Results")) << game.output();
            game.tap("Return");
        }
        ASSERT_TRUE(game.waitFor([&] { return game.said("Carrera profesional: " + id + " ganada"); })) << game.output();
    };
    const struct {
        const char* id;
        const std::vector<RoadPoint>& path;
        double kmh;
        bool byScript;
    } races[] = {{"16.1.0", sprint, 80, true}, {"16.2.2", lap, 60, false}, {"16.2.3", lap, 60, false},
                 {"16.1.1", sprint, 80, false}};
    for (const auto& r : races) {
        race(r.id, r.path, r.kmh, r.byScript);
        ASSERT_FALSE(HasFatalFailure());
    }
    const Json won = journeyJson(save)["racesWon"];
    EXPECT_EQ(std::set<std::string>(won.begin(), won.end()),
              std::set<std::string>({"PROLOGO_16.1.0", "PROLOGO_16.2.2", "PROLOGO_16.2.3", "PROLOGO_16.1.1"}))
        << won;

    // Holds the handbrake until a garage opens its menu (`open`); a car short of its spot or past
    // it moves on, forward or back by `shortBy` (metres, read off the minimap, none when unread),
    // each step up to a speed the way left allows and then the handbrake again, so a slow frame
    // rate cannot carry it past; up to 20 steps. `steps` keeps each reading for the failure.
    const auto parkBy = [&](const std::function<bool()>& open, const std::function<std::optional<double>()>& shortBy,
                            std::string& steps) {
        bool parked = game.holdUntil("space", open, 8s);
        for (int step = 0; step < 20 && !parked; ++step) {
            std::optional<double> by = shortBy();
            // A capture of the screen may come too soon on a busy machine: a few more looks.
            for (int look = 0; look < 10 && !by; ++look) {
                std::this_thread::sleep_for(200ms);
                by = shortBy();
            }
            if (!by) break;
            steps += std::to_string(int(std::lround(*by))) + " m ";
            const double kmh = std::abs(*by) > 12 ? 20 : std::abs(*by) > 5 ? 10 : 5;
            game.holdUntil(*by > 0 ? "w" : "s", [&] { return driver.speed() >= kmh || open(); }, 5s);
            parked = game.holdUntil("space", open, 4s);
        }
        return parked;
    };

    ASSERT_TRUE(game.waitFor([&] { return game.said("Carrera 16.2.1: terminada por el guion\n"); })) << game.output();
    EXPECT_TRUE(game.said("Prólogo: arrestado. El BMW se pierde; al concesionario con ")) << game.output();
    EXPECT_TRUE(game.waitFor(
        [&] { return game.screen().find("|Sin coche: compra uno en el concesionario") != std::string::npos; }))
        << "the player is told on screen\n"
        << game.screen();
    // The car settles where the arrest put it, in line with the door, the lot's pin just ahead.
    std::this_thread::sleep_for(2s);
    std::optional<MinimapView::Mark> lot;
    EXPECT_TRUE(game.waitFor([&] {
        const std::optional<MinimapView> view = driver.look();
        lot = view ? view->carLot() : std::nullopt;
        return lot && std::abs(lot->bearing()) < 0.5;
    })) << "the minimap shows the lot ahead";

    // In through the door to the lot's parking spot, 18 m past the lot's pin (the room's middle,
    // 10 m in from the door, where its bay is painted), by where the pin shows the car.
    std::string steps;
    const bool parked = parkBy([&] { return game.top() == "Car_Select"; },
                               [&]() -> std::optional<double> {
                                   const std::optional<MinimapView> view = driver.look();
                                   lot = view ? view->carLot() : std::nullopt;
                                   if (!lot) return std::nullopt;
                                   return 18 + lot->ahead;
                               },
                               steps);
    ASSERT_TRUE(parked) << game.output() << "short of the spot: " << steps;
    EXPECT_TRUE(game.waitFor([&] { return game.screen().find("|CONCESIONARIO") != std::string::npos; }))
        << game.screen();

    // The first car on sale, then the dialog that confirms the purchase.
    ASSERT_TRUE(game.tapUntilTheScreenChanges("Return")) << game.output();
    ASSERT_TRUE(game.draws("Dialog")) << game.screen();
    game.tap("Return");
    ASSERT_TRUE(game.waitFor([&] { return game.said("Prólogo: al garaje (race_bin_16/drive_to_safe_house)\n"); }))
        << game.output();

    // The new car stands on the spot: the menu stays closed until the player drives.
    ASSERT_TRUE(game.waitFor([&] { return game.top() != "Car_Select"; })) << game.output();
    EXPECT_FALSE(game.waitFor([&] { return game.top() == "Car_Select"; }, 3s)) << game.output();
    // The safehouse is far across the city: its marker waits on the minimap's rim, to the right.
    std::optional<MinimapView::Mark> target;
    EXPECT_TRUE(game.waitFor([&] {
        const std::optional<MinimapView> view = driver.look();
        target = view ? view->target() : std::nullopt;
        return target && target->onRim;
    })) << "the way to the safehouse is shown";
    if (target) {
        EXPECT_LT(target->bearing(), -0.2) << "to the right of a car facing into the lot";
    }

    // Out of the lot backwards to the middle of the road in front of it, as a careful driver backs
    // out. In the middle the lot's block ahead is as far as the block across the 40 m road behind,
    // both well away (in the room the block is right ahead, the road's far side 50 m behind).
    // First off the spot at one go (a car standing near its spot parks again) until that far side
    // is 44 m behind; then in pulses of the reverse gear, each up to a speed the way left allows,
    // the car standing between them, so a slow frame rate cannot carry it past. The lot's menu
    // does not open again on the way.
    bool reopened = false;
    const auto watch = [&] { reopened = reopened || game.top() == "Car_Select"; };
    ASSERT_TRUE(game.holdUntil("s", [&] {
        watch();
        const std::optional<MinimapView> view = driver.look();
        return view && view->road(M_PI) < 44;
    })) << game.output();
    std::string pulses;
    for (int pulse = 0;; ++pulse) {
        ASSERT_LT(pulse, 40) << game.output() << "backing out: " << pulses;
        ASSERT_TRUE(game.holdUntil("space", [&] {
            watch();
            return driver.speed() == 0.0;
        })) << game.output() << "backing out: " << pulses;
        const std::optional<MinimapView> view = driver.look();
        ASSERT_TRUE(view) << game.output();
        const double ahead = view->road(0), behind = view->road(M_PI);
        char step[64];
        std::snprintf(step, sizeof step, "%.1f m ahead, %.1f m behind · ", ahead, behind);
        pulses += step;
        if (ahead >= behind) {
            EXPECT_GT(behind, 15) << "past the middle: " << pulses;
            break;
        }
        // The way left to the middle, never more (the map reads the block ahead no nearer than
        // its first reading).
        const double left = (behind - ahead) / 2, kmh = left > 10 ? 12 : left > 4 ? 7 : 4;
        ASSERT_TRUE(game.holdUntil("s", [&] { return driver.speed() >= kmh; }, 10s))
            << game.output() << "backing out: " << pulses;
    }
    EXPECT_FALSE(reopened) << "parked once";
    const Json bought = journeyJson(save);
    ASSERT_TRUE(bought.is_object());
    ASSERT_EQ(bought["cars"].size(), 1u);
    EXPECT_NE(bought["cars"][0], "M3GTRCAREERSTART");
    EXPECT_LT(bought["cash"].get<int>(), 5000) << "the cash after the last race, less the price";

    // From here on the car is found on the minimap, first near the lot's door. South, east along
    // the road y = 500, then down the road x = 400 to the marker, until the story takes it away.
    driver.startNear({100, 650}, 25);
    ASSERT_TRUE(driver.follow({{100, 630}, {100, 500}, {400, 500}, {396, 452}}, 40, 5, 3 * kJourneyWait, true))
        << game.output() << driver.trail();
    ASSERT_TRUE(game.waitFor([&] { return game.said("Prólogo completado: refugio. Lista Negra, bin 15\n"); }))
        << game.output();
    EXPECT_TRUE(game.waitFor([&] {
        return game.screen().find("En el refugio: entra despacio y para en la plaza marcada para guardar") !=
               std::string::npos;
    })) << "the player is told how to save\n"
        << game.screen();

    // Round onto the safehouse garage's door line and in, stopping on its painted bay, 10 m in
    // from the door at x = 380 as in every sample garage's room.
    const double spot = 370;
    ASSERT_TRUE(driver.follow({{396, 452}, {414, 440}, {414, 426}, {381, 425}, {spot, 425}}, 12, 2, kJourneyWait))
        << game.output() << driver.trail();
    // The garage parks a car standing within 4 m of its spot: one that stopped short of it or past
    // it creeps on in short steps by where the minimap shows it, heading west.
    std::string creeps;
    const bool inGarage = parkBy([&] { return game.top() == "MainMenu_Sub"; },
                                 [&]() -> std::optional<double> {
                                     const std::optional<MinimapView> view = driver.look();
                                     const std::optional<RoadDriver::Pose> at = view ? driver.locate(*view) : std::nullopt;
                                     if (!at) return std::nullopt;
                                     return at->at.x - spot;
                                 },
                                 creeps);
    ASSERT_TRUE(inGarage) << game.output() << driver.trail() << "\nshort of the spot: " << creeps;
    driver.letGo();

    // The safehouse menu's last entry saves the career.
    for (int step = 0; step < 3; ++step) game.tap("Right");
    game.tap("Return");
    ASSERT_TRUE(game.waitFor([&] { return game.screen().find("|Partida guardada.") != std::string::npos; }))
        << game.screen();
    EXPECT_EQ(game.quit(), 0) << game.output();
    const Json saved = journeyJson(save);
    ASSERT_TRUE(saved.is_object());
    EXPECT_EQ(saved["currentBin"], 15) << "the prologue is over";
    EXPECT_EQ(saved["cars"], bought["cars"]);
}

}  // namespace
}  // namespace sorvanne::test
