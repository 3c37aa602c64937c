#include "SampleFiles.h"

namespace sample {
namespace {

void copyWithout(const fs::path& out, const std::string& variant, const fs::path& left) {
    const fs::path data = out / "map-data" / "SLUS-24680";
    const fs::path copy = out / "variants" / variant / "SLUS-24680";
    fs::remove_all(copy);
    fs::create_directories(copy);
    fs::copy(data, copy, fs::copy_options::recursive);
    fs::remove_all(copy / left);
}

}  // namespace

void writeVariantCopies(const fs::path& out) {
    copyWithout(out, "no-physics", "physics.json");
    copyWithout(out, "no-fx", "fx");
}

}  // namespace sample
