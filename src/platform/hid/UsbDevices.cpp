/*
 * Looks through the kernel's USB device folders for a vendor and product match, with hexFile
 * turning the ID files into numbers. The walk ends at the first match or the first directory
 * error, and an error gives false.
 */
#include "platform/hid/UsbDevices.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

namespace sorvanne::platform {
namespace {

std::optional<int> hexFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string text;
    if (!(in >> text)) return std::nullopt;
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // The whole word must be hex: "054c" gives 1356, "05zz" gives none.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

bool usbDevicePresent(int vendor, const std::vector<int>& products, const std::filesystem::path& devices) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(devices, ec), end; !ec && it != end; it.increment(ec)) {
        // A folder without a readable idVendor gives nullopt, which differs from any vendor, so it
        // is passed over.
        if (hexFile(it->path() / "idVendor") != vendor) continue;
        const auto product = hexFile(it->path() / "idProduct");
        if (product && std::find(products.begin(), products.end(), *product) != products.end()) return true;
    }
    return false;
}

}  // namespace sorvanne::platform
