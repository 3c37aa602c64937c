/*
 * Finds input devices by two routes and delivers their input through callbacks. Devices whose
 * vendor and product ids are on a given list are opened through SDL's HID API and give whole
 * reports; other joysticks that SDL does not map as game controllers give single changed values.
 * open() builds the State, scan() brings its two pad lists up to date and returns what came and
 * went, and read() polls the pads in those lists. A device thus yields nothing until a scan has
 * found it, and its id ties arrival, input and removal together.
 */
#include "platform/hid/HidManager.h"

#include "platform/hid/EvdevAxes.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <fstream>

namespace sorvanne::platform {
namespace {

constexpr int kReportSize = 64;
constexpr int kMaxReportsPerRead = 64;  // a pad sends a few a frame; never spin on a chatty one

using HidHandle = std::shared_ptr<SDL_hid_device>;

// The sending side of a raw pad, handed out with its arrival. It shares the handle with the RawPad
// entry, so the device stays open until both are gone, even when a scan has already dropped the
// entry.
class RawHidDevice : public HidDevice {
public:
    explicit RawHidDevice(HidHandle handle) : handle_(std::move(handle)) {}
    bool sendFeatureReport(const std::vector<std::uint8_t>& report) override {
        // SDL returns the number of bytes sent, or -1 on failure.
        return SDL_hid_send_feature_report(handle_.get(), report.data(), report.size()) >= 0;
    }
    bool writeOutputReport(const std::vector<std::uint8_t>& report) override {
        return SDL_hid_write(handle_.get(), report.data(), report.size()) >= 0;
    }

private:
    HidHandle handle_;
};

struct RawPad {
    int id;
    std::string path;
    HidHandle handle;
};

// The axes, hat and buttons hold the last values seen, so that read() can pass on changes alone.
// axisUsages is as long as axes, which lets read() use one index for both.
struct JoystickPad {
    int id;
    SDL_Joystick* joystick;
    std::vector<int> axisUsages;
    std::vector<Sint16> axes;
    Uint8 hat = SDL_HAT_CENTERED;
    std::vector<Uint8> buttons;
    bool fresh = true;  // no values delivered yet
};

// Encodes each wide character by itself as one to four bytes: 0xE9 becomes 0xC3 0xA9. Null gives
// an empty string, and values from 0x110000 up are dropped.
std::string utf8(const wchar_t* text) {
    std::string out;
    for (; text && *text; ++text) {
        const auto c = std::uint32_t(*text);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x110000) {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The hat switch as 0…7 clockwise from up, 8 when centred.
int hatDirection(Uint8 hat) {
    switch (hat) {
        case SDL_HAT_UP: return 0;
        case SDL_HAT_RIGHTUP: return 1;
        case SDL_HAT_RIGHT: return 2;
        case SDL_HAT_RIGHTDOWN: return 3;
        case SDL_HAT_DOWN: return 4;
        case SDL_HAT_LEFTDOWN: return 5;
        case SDL_HAT_LEFT: return 6;
        case SDL_HAT_LEFTUP: return 7;
        default: return 8;
    }
}

std::vector<int> readAxisUsages(int deviceIndex, int axisCount) {
    std::string capabilities;
    // For /dev/input/event5 this reads /sys/class/input/event5/device/capabilities/abs. With
    // another kind of path, or a file that cannot be read, the text stays empty and the axes get
    // consecutive usages.
    const char* path = SDL_JoystickPathForIndex(deviceIndex);
    const std::string prefix = "/dev/input/";
    if (path && std::string(path).rfind(prefix + "event", 0) == 0) {
        std::ifstream in("/sys/class/input/" + std::string(path).substr(prefix.size()) + "/device/capabilities/abs");
        std::getline(in, capabilities);
    }
    return evdevAxisUsages(capabilities, axisCount);
}

}  // namespace

struct HidManager::State {
    std::vector<std::pair<int, int>> raw;
    bool hidOpen = false;
    bool rawScanned = false;
    Uint32 changeCount = 0;
    std::vector<RawPad> rawPads;
    std::vector<JoystickPad> joystickPads;
    // Shared by raw pads and joysticks and never reset, so an id names one arrival across both
    // lists.
    int nextID = 1;

    ~State() {
        if (!SDL_WasInit(SDL_INIT_JOYSTICK)) return;  // SDL already shut down and closed them
        for (auto& j : joystickPads) SDL_JoystickClose(j.joystick);
    }

    bool isRaw(int vendor, int product) const {
        return std::find(raw.begin(), raw.end(), std::make_pair(vendor, product)) != raw.end();
    }

    // SDL maps this device as a game controller, so the game-controller service has it.
    static bool takenAsController(int vendor, int product) {
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i)
            if (SDL_IsGameController(i) && SDL_JoystickGetDeviceVendor(i) == vendor &&
                SDL_JoystickGetDeviceProduct(i) == product)
                return true;
        return false;
    }

    // Notes each path the enumeration lists, opens the ones not yet held, then drops the held pads
    // whose path was not noted.
    void scanRaw(Changes& changes) {
        std::vector<std::string> present;
        for (const auto& [vendor, product] : raw) {
            // Skipping before any path is noted also means that a pad already open for this pair
            // is reported as removed below.
            if (takenAsController(vendor, product)) continue;
            SDL_hid_device_info* list = SDL_hid_enumerate(Uint16(vendor), Uint16(product));
            for (SDL_hid_device_info* info = list; info; info = info->next) {
                const std::string path = info->path ? info->path : "";
                present.push_back(path);
                // The path identifies a device between scans. It also stops a second opening when
                // one enumeration lists the same path twice, as the first entry is in rawPads by
                // then.
                const bool known = std::any_of(rawPads.begin(), rawPads.end(), [&](const RawPad& r) { return r.path == path; });
                if (known) continue;
                SDL_hid_device* device = SDL_hid_open_path(path.c_str(), 0);
                // The path counts as present but not as known, so opening is tried again at the
                // next raw scan.
                if (!device) continue;
                SDL_hid_set_nonblocking(device, 1);
                HidHandle handle(device, SDL_hid_close);
                HidArrival a;
                a.id = nextID++;
                a.vendor = info->vendor_id;
                a.product = info->product_id;
                if (info->product_string && *info->product_string) a.productName = utf8(info->product_string);
                a.device = std::make_unique<RawHidDevice>(handle);
                rawPads.push_back({a.id, path, handle});
                changes.added.push_back(std::move(a));
            }
            SDL_hid_free_enumeration(list);
        }
        for (auto it = rawPads.begin(); it != rawPads.end();) {
            if (std::find(present.begin(), present.end(), it->path) == present.end()) {
                changes.removed.push_back(it->id);
                it = rawPads.erase(it);
            } else {
                ++it;
            }
        }
    }

    void scanJoysticks(Changes& changes) {
        for (auto it = joystickPads.begin(); it != joystickPads.end();) {
            if (!SDL_JoystickGetAttached(it->joystick)) {
                SDL_JoystickClose(it->joystick);
                changes.removed.push_back(it->id);
                it = joystickPads.erase(it);
            } else {
                ++it;
            }
        }
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i) {
            if (SDL_IsGameController(i)) continue;
            const int vendor = SDL_JoystickGetDeviceVendor(i);
            const int product = SDL_JoystickGetDeviceProduct(i);
            if (isRaw(vendor, product)) continue;
            // Device indices shift as devices come and go; the instance id stays with one
            // connection, so it decides whether the joystick is already open.
            const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(i);
            const bool known = std::any_of(joystickPads.begin(), joystickPads.end(), [&](const JoystickPad& j) {
                return SDL_JoystickInstanceID(j.joystick) == instance;
            });
            if (known) continue;
            SDL_Joystick* joystick = SDL_JoystickOpen(i);
            if (!joystick) continue;
            JoystickPad pad{nextID++, joystick, readAxisUsages(i, SDL_JoystickNumAxes(joystick)), {}, SDL_HAT_CENTERED, {}, true};
            // SDL returns a negative count on error, which would turn into a huge size without the
            // lower bound of 0.
            pad.axes.assign(size_t(std::max(SDL_JoystickNumAxes(joystick), 0)), 0);
            pad.buttons.assign(size_t(std::max(SDL_JoystickNumButtons(joystick), 0)), 0);
            HidArrival a;
            a.id = pad.id;
            a.vendor = vendor;
            a.product = product;
            if (const char* name = SDL_JoystickName(joystick); name && *name) a.productName = std::string(name);
            joystickPads.push_back(std::move(pad));
            changes.added.push_back(std::move(a));
        }
    }
};

HidManager::HidManager(std::unique_ptr<State> state) : state_(std::move(state)) {}

HidManager::~HidManager() = default;

// A manager is returned even when HID fails to start: code then holds SDL's nonzero result, and
// scan() handles joysticks only.
std::unique_ptr<HidManager> HidManager::open(std::vector<std::pair<int, int>> rawDevices, int& code) {
    auto state = std::make_unique<State>();
    state->raw = std::move(rawDevices);
    code = SDL_hid_init();
    state->hidOpen = code == 0;
    return std::unique_ptr<HidManager>(new HidManager(std::move(state)));
}

HidManager::Changes HidManager::scan() {
    Changes changes;
    state_->scanJoysticks(changes);
    if (state_->hidOpen) {
        // Enumerating HID devices walks the system's device list: only when it changed.
        const Uint32 count = SDL_hid_device_change_count();
        // The flag forces the first raw scan, since the initial changeCount of 0 could equal SDL's
        // counter.
        if (!state_->rawScanned || count != state_->changeCount) {
            state_->rawScanned = true;
            state_->changeCount = count;
            state_->scanRaw(changes);
        }
    }
    return changes;
}

// The callbacks must not call scan(), which adds to and erases from the lists being walked here.
// Joystick values are those of SDL's last joystick update, so SDL's events have to be pumped for
// them to move.
void HidManager::read(const std::function<void(int, const std::uint8_t*, std::size_t)>& onReport,
                      const std::function<void(int, const HidValue&)>& onValue) {
    std::uint8_t buffer[kReportSize];
    for (const RawPad& r : state_->rawPads) {
        for (int n = 0; n < kMaxReportsPerRead; ++n) {
            // A timeout of 0 returns at once: 0 means no report is waiting and a negative value is
            // an error, and both end this pad's turn. The buffer is reused, so onReport has to
            // copy what it wants to keep.
            const int size = SDL_hid_read_timeout(r.handle.get(), buffer, sizeof buffer, 0);
            if (size <= 0) break;
            onReport(r.id, buffer, size_t(size));
        }
    }
    for (JoystickPad& j : state_->joystickPads) {
        for (size_t k = 0; k < j.axes.size(); ++k) {
            const Sint16 v = SDL_JoystickGetAxis(j.joystick, int(k));
            // The first read after arrival delivers even unchanged values, so the receiver learns
            // the resting state.
            if (!j.fresh && v == j.axes[k]) continue;
            j.axes[k] = v;
            if (j.axisUsages[k] != 0) onValue(j.id, {1, j.axisUsages[k], -32768, 32767, v});
        }
        if (SDL_JoystickNumHats(j.joystick) > 0) {
            const Uint8 hat = SDL_JoystickGetHat(j.joystick, 0);
            if (j.fresh || hat != j.hat) {
                j.hat = hat;
                onValue(j.id, {1, 0x39, 0, 7, hatDirection(hat)});  // centred lies outside 0…7
            }
        }
        for (size_t b = 0; b < j.buttons.size(); ++b) {
            const Uint8 down = SDL_JoystickGetButton(j.joystick, int(b));
            if (!j.fresh && down == j.buttons[b]) continue;
            j.buttons[b] = down;
            // HID numbers buttons from 1, so SDL button 0 goes out as usage 1.
            onValue(j.id, {9, int(b) + 1, 0, 1, down});
        }
        j.fresh = false;
    }
}

}  // namespace sorvanne::platform
