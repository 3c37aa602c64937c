#pragma once

#include "platform/image/Image.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

// The application's icon, drawn from two front-end textures of the data folder: "ENDGAME" behind,
// "TQ_LOGO" in front.
namespace AppIcon {

// The first texture of frontend/index.json's "textures" (in file order) named `name`, read from
// frontend/textures/<key>.png. None when either file is missing or the index is not laid out so;
// throws Error naming the file and the reason when the index cannot be read or parsed or the
// texture does not read as a PNG.
std::optional<platform::Image> texture(const std::string& name, const std::filesystem::path& root);

// The 1024 × 1024 RGBA icon: a rounded square with a drop shadow holding the background, a warm
// tint, a dark shade along the bottom, the logo with its own shadow and a faint rim. None when
// either texture is missing; throws Error as texture does.
std::optional<platform::Image> compose(const std::filesystem::path& root);

// The icon of a data folder at game start: <root>/icon.png when it reads, else composed and written
// there (a failed write is ignored; the next start composes again). None keeps the default icon;
// an icon.png or a texture that will not read is told in one line.
std::optional<platform::Image> apply(const std::filesystem::path& root);

// "--make-icon DATA OUT": writes the icon of DATA as a PNG at OUT. Returns the exit status: 0 when
// written; 1, with the usage line, when fewer than two arguments follow the option (no picture was
// made), and 1 when the textures are missing or will not read, or the file cannot be written.
int runCLI(const std::vector<std::string>& arguments);

}  // namespace AppIcon
}  // namespace sorvanne
