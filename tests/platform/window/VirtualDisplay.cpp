/*
 * Starts an Xvfb child process and decodes the screen files it keeps into RGBA images. The server
 * picks its own display number and prints it on standard output; a callback on the child's lines
 * hands it to the waiting start through a mutex and condition variable, and it becomes the name
 * for DISPLAY. The server keeps one frame buffer file per screen in the object's temporary folder.
 * Each request for a screen reads its file afresh and decodes it, so a picture can be had only
 * while the object lives.
 */
#include "platform/window/VirtualDisplay.h"

#include "platform/process/ChildProcess.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace sorvanne::test {
namespace {

constexpr const char* kServer = "/usr/bin/Xvfb";

// The caller must make sure that four bytes follow `at`; the bytes 0, 0, 1, 4 give 260.
uint32_t bigEndian(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Counts the zero bits below the mask's lowest set bit: 0xFF0000 gives 16, 0xFF gives 0. Testing
// the mask itself ends the loop for a mask of zero.
int shiftOf(uint32_t mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// The frame buffer file is an X window dump (XWD) of the whole screen, in true colour.
std::optional<platform::Image> readDump(const std::vector<uint8_t>& b) {
    // The last field read below, 19, ends at byte 80, so this bound covers them all.
    if (b.size() < 100) return std::nullopt;
    auto field = [&](int i) { return bigEndian(b, size_t(i) * 4); };
    const uint32_t headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7),
                   bitsPerPixel = field(11), bytesPerLine = field(12), ncolors = field(19);
    const uint32_t masks[3] = {field(14), field(15), field(16)};
    // The pixels follow the header and a colour table of 12 bytes an entry: a header of 160 bytes
    // and 256 entries put them at 3232.
    const size_t start = size_t(headerSize) + size_t(ncolors) * 12;
    if (bitsPerPixel != 32 || b.size() < start + size_t(bytesPerLine) * height) return std::nullopt;
    platform::Image image{int(width), int(height), std::vector<uint8_t>(size_t(width) * height * 4)};
    const int shifts[3] = {shiftOf(masks[0]), shiftOf(masks[1]), shiftOf(masks[2])};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* p = &b[start + size_t(y) * bytesPerLine + size_t(x) * 4];
            // Put together byte by byte, so the host's own byte order plays no part: 10 20 30 00
            // in order 0 gives 0x00302010.
            const uint32_t v = byteOrder == 0 ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                                              : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
            uint8_t* out = &image.rgba[(size_t(y) * width + x) * 4];
            for (int c = 0; c < 3; ++c) out[c] = uint8_t((v & masks[c]) >> shifts[c]);
            out[3] = 255;
        }
    return image;
}

}  // namespace

std::unique_ptr<VirtualDisplay> VirtualDisplay::start(int width, int height, int screens) {
    if (access(kServer, X_OK) != 0) return nullptr;
    std::unique_ptr<VirtualDisplay> display(new VirtualDisplay());
    // Shared with the reader thread, which outlives this call.
    struct Start {
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<std::string> number;
        bool ended = false;
    };
    const auto state = std::make_shared<Start>();
    // The server picks a free display and writes its number once it accepts clients.
    std::vector<std::string> arguments{"-displayfd", "1"};
    for (int screen = 0; screen < screens; ++screen)
        arguments.insert(arguments.end(),
                         {"-screen", std::to_string(screen), std::to_string(width) + "x" + std::to_string(height) + "x24"});
    arguments.insert(arguments.end(), {"-fbdir", display->folder_.path().string(), "-nolisten", "tcp"});
    display->server_ = std::make_unique<platform::ChildProcess>(
        kServer, arguments,
        [state](std::string line) {
            // Only a line of digits is a display number. The cast matters because isdigit is
            // undefined for negative char values.
            if (line.empty() || !std::all_of(line.begin(), line.end(), [](char c) { return std::isdigit(uint8_t(c)); }))
                return;
            std::lock_guard lock(state->mutex);
            if (!state->number) state->number = line;
            state->ready.notify_all();
        },
        [state](int) {
            // The server's end wakes the waiter too, so a server that fails at once does not cost
            // the full twenty seconds.
            std::lock_guard lock(state->mutex);
            state->ended = true;
            state->ready.notify_all();
        });
    std::optional<std::string> number;
    {
        std::unique_lock lock(state->mutex);
        state->ready.wait_for(lock, std::chrono::seconds(20), [&] { return state->number || state->ended; });
        number = state->number;
    }
    if (!number) return nullptr;
    display->name_ = ":" + *number;
    return display;
}

// Defined here, where ChildProcess is complete. Members go in reverse order, so the server goes
// before its folder.
VirtualDisplay::~VirtualDisplay() = default;

std::optional<platform::Image> VirtualDisplay::screen(int index) const {
    // Read in one piece: a driver reads the screen many times a second.
    std::ifstream file(folder_.path() / ("Xvfb_screen" + std::to_string(index)), std::ios::binary | std::ios::ate);
    // Opened at its end, the file tells its size here; -1 means it could not be opened.
    const std::streamoff size = file.tellg();
    if (size <= 0) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    file.seekg(0);
    file.read(reinterpret_cast<char*>(bytes.data()), size);
    bytes.resize(static_cast<size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    return readDump(bytes);
}

}  // namespace sorvanne::test
