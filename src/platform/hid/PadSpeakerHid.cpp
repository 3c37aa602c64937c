/*
 * Finds Bluetooth pads among the HID devices SDL enumerates and writes output reports to a pad's
 * node. bluetoothHidPads filters SDL's list by product and path, then asks hidrawOnBluetooth,
 * which reads the node's sysfs uevent and leaves the text to ueventOnBluetooth. A path goes to
 * HidOutput::open, whose object owns the SDL handle until its destructor closes it.
 */
#include "platform/hid/PadSpeakerHid.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace sorvanne::platform {

std::unique_ptr<HidOutput> HidOutput::open(const std::string& path) {
    std::unique_ptr<HidOutput> out(new HidOutput);
    out->device_ = SDL_hid_open_path(path.c_str(), 0);
    // SDL's null does not tell the cause, so access() asks the system afresh; errno means
    // something only once access() has failed, hence the order of the test.
    if (!out->device_) out->openError_ = access(path.c_str(), W_OK) != 0 && errno == EACCES ? notPermitted : -1;
    return out;
}

HidOutput::~HidOutput() {
    if (device_) SDL_hid_close(static_cast<SDL_hid_device*>(device_));
}

int HidOutput::write(const std::vector<uint8_t>& report) {
    if (!device_) return openError_;
    const int written = SDL_hid_write(static_cast<SDL_hid_device*>(device_), report.data(), report.size());
    return written == int(report.size()) ? 0 : -1;
}

bool hidStart() { return SDL_hid_init() == 0; }

uint32_t hidChangeCount() { return SDL_hid_device_change_count(); }

std::vector<HidPadInfo> bluetoothHidPads(int vendor, const std::vector<int>& products) {
    std::vector<HidPadInfo> pads;
    // Product 0 matches any product, so one enumeration covers the whole of `products`.
    SDL_hid_device_info* list = SDL_hid_enumerate(Uint16(vendor), 0);
    for (SDL_hid_device_info* info = list; info; info = info->next) {
        if (!info->path || std::find(products.begin(), products.end(), int(info->product_id)) == products.end())
            continue;
        const std::string path = info->path;
        // A pad shows once per interface; one entry per node is enough.
        if (std::any_of(pads.begin(), pads.end(), [&](const HidPadInfo& p) { return p.path == path; })) continue;
        if (!hidrawOnBluetooth(path)) continue;
        HidPadInfo pad{path, int(info->product_id), {}};
        if (info->product_string)
            for (const wchar_t* c = info->product_string; *c; ++c) pad.name += *c < 0x80 ? char(*c) : '?';
        pads.push_back(std::move(pad));
    }
    SDL_hid_free_enumeration(list);
    return pads;
}

bool ueventOnBluetooth(const std::string& uevent) {
    std::istringstream lines(uevent);
    std::string line;
    // The first HID_ID line decides. Its value starts at offset 7, so "HID_ID=0003:…" gives false.
    while (std::getline(lines, line))
        if (line.rfind("HID_ID=", 0) == 0) return line.compare(7, 5, "0005:") == 0;
    return false;
}

bool hidrawOnBluetooth(const std::string& node, const std::filesystem::path& sysClass) {
    const std::filesystem::path name = std::filesystem::path(node).filename();
    if (name.string().rfind("hidraw", 0) != 0) return false;
    // /dev/hidraw3 leads to /sys/class/hidraw/hidraw3/device/uevent.
    std::ifstream file(sysClass / name / "device" / "uevent");
    std::string text(4096, '\0');  // a uevent is a few lines; more is not read
    file.read(text.data(), std::streamsize(text.size()));
    // A short file leaves gcount() below 4096 and one that did not open leaves it at 0; empty text
    // then counts as not on Bluetooth.
    text.resize(size_t(file.gcount()));
    return ueventOnBluetooth(text);
}

}  // namespace sorvanne::platform
