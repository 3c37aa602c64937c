/*
 * Reads the looks of light flares from fx.json and turns lights into flare instances sized and
 * faded for a camera. The constructor fills `params`, indexed by flare type; gatherWorld and
 * gatherCar decide which lights are lit and how strongly, and the sizing and emitLook helpers turn
 * position and strength into an instance. tick drives the blink channels that gatherWorld reads,
 * while a car's flashing depends only on the time passed in.
 */
#include "fx/LightFlares.h"

#include "core/Error.h"
#include "core/FileRead.h"
#include "core/JsonRead.h"
#include "core/MathUtil.h"
#include "core/Warn.h"
#include "fx/CarMarkers.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <system_error>

namespace sorvanne {
namespace lightflares {
namespace {

using JsonRead::Json;
using JsonRead::Reader;
using JsonRead::Typing;

// Maps a flare type to the names of its looks in fx.json; a null name means there is no such look.
// `type` indexes `params`, so it must stay below that array's size.
struct TypeLooks {
    int type;
    const char* inner;
    const char* outer;
};
// Types 8 and 9 have no row, so their looks stay empty and emit draws nothing for them. No marker
// name maps to type 2: gatherCar puts it in place of 1 for traffic.
constexpr TypeLooks kTypeLooks[] = {
    {0, "headlight_inner", "headlight_outer"},
    {1, "brakelight_inner", nullptr},
    {2, "brakelight_traffic_inner", nullptr},
    {3, "reverselight_inner", nullptr},
    {4, "foglight_inner", nullptr},
    {5, "coplightred_inner", nullptr},
    {6, "coplightblue_inner", nullptr},
    {7, "coplightwhite_inner", nullptr},
    {10, "coplightbrightred", nullptr},
    {11, "coplightbrightblue", nullptr},
    {12, "coplightorange", nullptr},
    {13, "lamppost_inner", "lamppost_outer"},
    {14, "catseye_orange", nullptr},
    {15, "catseye_red", nullptr},
    {16, "catseye_blue", nullptr},
    {17, "traffic_light", nullptr},
    {18, "traffic_light_red", nullptr},
    {19, "green_flare", nullptr},
    {20, "hand_flare_red", nullptr},
    {21, "sun_flare", nullptr},
};

// The hexadecimal names are markers the data carries only hashed.
const std::unordered_map<std::string, int>& markerTypes() {
    static const std::unordered_map<std::string, int> types = {
        {"LEFT_HEADLIGHT", 0},     {"RIGHT_HEADLIGHT", 0},    {"CENTRE_HEADLIGHT", 0},  {"9db90133", 0},
        {"7a5bcf69", 0},           {"LEFT_BRAKELIGHT", 1},    {"RIGHT_BRAKELIGHT", 1},  {"CENTRE_BRAKELIGHT", 1},
        {"a2a2fc7c", 1},           {"LEFT_REVERSE", 3},       {"RIGHT_REVERSE", 3},     {"COPLIGHTRED", 5},
        {"1e4150b4", 5},           {"COPLIGHTBLUE", 6},       {"e662c161", 6},          {"COPLIGHTWHITE", 7},
        {"b4348dba", 7},           {"COPLIGHTBRIGHTRED", 10}, {"41489594", 10},         {"COPLIGHTBRIGHTBLUE", 11},
        {"6a52a241", 11},          {"COPLIGHTORANGE", 12},    {"28cd78f5", 12},
    };
    return types;
}

// Any number a float holds; one that is no number, or beyond a float, is told and reads as 0.
float number(const Reader& look, std::string_view key) { return look.value(key, JsonRead::as::number, 0.0f); }

// Four numbers a float holds, else told and (0, 0, 0, 0).
glm::vec4 colour(const Reader& look) {
    const Json* list = look.find("colour");
    // An absent colour becomes all zero, and with alpha 0 emitLook skips that look.
    if (!list) return glm::vec4(0.0f);
    JsonRead::Place place = look.place("colour");
    // The reader was opened with loose typing; the colour's elements are held to strict typing
    // instead.
    place.typing = Typing::strict;
    try {
        if (!list->is_array() || list->size() != 4) place.fail(" debe ser una lista de 4 números");
        glm::vec4 c;
        for (size_t i = 0; i < 4; ++i) c[int(i)] = *JsonRead::as::number((*list)[i], place.element(i));
        return c;
    } catch (const Error& e) {
        JsonRead::tell(std::string(e.what()) + "; se usa 0");
        return glm::vec4(0.0f);
    }
}

FlareParams readLook(const Reader& look) {
    FlareParams p;
    p.colour = colour(look);
    p.minSize = number(look, "MinSize");
    p.maxSize = number(look, "MaxSize");
    p.minScale = number(look, "MinScale");
    p.maxScale = number(look, "Maxscale");
    p.power = number(look, "Power");
    p.zBias = number(look, "ZBias");
    // The shader draws an index below its three textures with the first, one past them with the last.
    p.texture = look.value("flare_texture", JsonRead::as::whole, int64_t(2));
    return p;
}

}  // namespace
}  // namespace lightflares

LightFlares::LightFlares(const std::filesystem::path& root_, std::vector<WorldFlare> world_)
    : world(std::move(world_)), root(root_) {
    using namespace lightflares;
    const auto looks = readLooks(root / "fx" / "fx.json");
    // A null name or one missing from the file gives an empty look, which emitLook passes over.
    auto look = [&](const char* name) -> std::optional<FlareParams> {
        if (!name) return std::nullopt;
        const auto found = looks.find(name);
        return found == looks.end() ? std::nullopt : std::optional(found->second);
    };
    for (const TypeLooks& t : kTypeLooks) params[size_t(t.type)] = {look(t.inner), look(t.outer)};
}

// An absent file, `attribs` or `light_flares_cg` quietly gives an empty map. An unreadable file or
// a wrong type warns and gives one too, while a single bad entry is skipped and the rest kept.
std::unordered_map<std::string, FlareParams> LightFlares::readLooks(const std::filesystem::path& fxJson) {
    using namespace lightflares;
    std::unordered_map<std::string, FlareParams> looks;
    std::error_code ec;
    if (!std::filesystem::exists(fxJson, ec)) return looks;
    // A file that is there but unusable leaves every flare without its look: said once per read.
    auto unusable = [&](const std::string& why) {
        warn("destellos: " + why + ": sin destellos de luces");
        return looks;
    };
    Json json;
    try {
        const std::vector<uint8_t> bytes = readFileOrThrow(fxJson);
        json = JsonRead::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), fxJson.string());
    } catch (const Error& e) {
        return unusable(e.what());
    }
    if (!json.is_object()) return unusable(fxJson.string() + " no es un objeto JSON");
    const Json* attribs = JsonRead::optional(json, "attribs");
    if (!attribs || !attribs->is_object()) return looks;
    const std::string where = fxJson.filename().string() + ": attribs.light_flares_cg";
    const Json* all = JsonRead::optional(*attribs, "light_flares_cg");
    if (!all) return looks;
    if (!all->is_object()) return unusable(where + JsonRead::Says::object);
    for (const auto& item : all->items()) {
        const std::string place = where + "." + item.key();
        if (item.value().is_object()) looks.emplace(item.key(), readLook(Reader(item.value(), place, Typing::loose)));
        else warn(place + JsonRead::Says::object + ": se omite");
    }
    return looks;
}

std::optional<int> LightFlares::flareType(const std::string& marker) {
    using namespace lightflares;
    const auto& types = markerTypes();
    const auto found = types.find(marker);
    return found == types.end() ? std::nullopt : std::optional(found->second);
}

bool LightFlares::boxInView(const Frustum& frustum, const glm::vec3& c, float h) {
    for (const glm::vec4& n : frustum.planes) {
        // Only the corner farthest along the normal needs testing; if it is behind the plane, so
        // are the other seven.
        const glm::vec3 corner = c + glm::vec3(n.x >= 0 ? h : -h, n.y >= 0 ? h : -h, n.z >= 0 ? h : -h);
        if (n.x * corner.x + n.y * corner.y + n.z * corner.z + n.w < 0) return false;
    }
    return true;
}

// Each channel toggles when its own period has passed. The timer restarts at 0 without carrying
// the excess, so a long dt toggles a channel at most once.
void LightFlares::tick(float dt) {
    for (size_t i = 0; i < 3; ++i) {
        blinkTime[i] += dt;
        if (blinkTime[i] > kBlinkPeriod[i]) {
            blinkTime[i] = 0;
            blink[i] = !blink[i];
        }
    }
}

namespace lightflares {
namespace {

// The blink channel of a type-17 light: |trunc(x) rem 3|, the remainder taking the sign of x.
// fmod does so at any size; a value that is no number takes channel 0.
size_t channel17(float x) {
    // For x = −7.9: trunc gives −7, the remainder is −1, and its absolute value picks channel 1.
    const double r = std::abs(std::fmod(std::trunc(double(x)), 3.0));
    return r >= 2 ? 2 : r >= 1 ? 1 : 0;
}

struct Sizing {
    float a = 0, fade = 0, sizeK = 0;
};

std::optional<Sizing> sizing(const glm::vec3& p, const glm::vec3& cam) {
    const float a = glm::length(cam - p);
    // Too close to the eye to draw; the negated test also rejects a NaN distance.
    if (!(a > 0.3f)) return std::nullopt;
    // Full to 500 m, then a straight fade to 0 at 800: at 650 m it is 0.5.
    const float far = a < 500 ? 1.0f : a < 800 ? 1.0f - (a - 500) / 300 : 0.0f;
    const float r = 30 / a;
    // The fade also ramps up from 0.3 m to 2.3 m. sizeK shrinks as 30 / a, between 1 and 0.35: 0.5
    // at 60 m, and 0.35 from about 86 m on.
    return Sizing{a, std::min((a - 0.3f) * 0.5f, 1.0f) * far, r < 0.35f ? 0.35f : std::min(r, 1.0f)};
}

// Appends one instance, or returns false when the light is too weak or the look has no alpha or
// size. A k above 1 passes but counts as 1.
bool emitLook(std::vector<FlareInstance>& out, const glm::vec3& p, const Sizing& s, float k,
              const std::optional<FlareParams>& look, float projY, float scale) {
    if (!look || !(k >= 0.01f) || !(look->colour.a > 0) || !(look->minSize + look->maxSize > 0)) return false;
    const float kc = std::min(k, 1.0f);
    // The world radius grows with distance, so the size on screen changes only through sizeK and
    // strength. At 30 m with size 24, k, projY and scale 1: 30 · 24 · 0.5 / 240 = 1.5. A strength
    // of 0.5 scales it by 0.675, not by half.
    const float radius = s.a * std::max(look->minSize, look->maxSize) * s.sizeK * (0.35f + 0.65f * kc) * 0.5f / 240.0f /
                         std::max(projY, 0.1f) * scale;
    FlareInstance f;
    f.posRadius = glm::vec4(p, radius);
    // The texture index travels in colour.w, the depth bias in misc.x and the opacity in misc.y;
    // gatherCar rewrites these slots for its halo.
    f.colour = glm::vec4(2.0f * glm::vec3(look->colour), float(look->texture));
    f.misc = glm::vec4(look->zBias, 2.0f * look->colour.a * kc * s.fade, 0, 0);
    out.push_back(f);
    return true;
}

}  // namespace
}  // namespace lightflares

// Returns how many instances were added, 0 to 2. Facing plays no part here; gatherCar handles
// directional lights itself.
int LightFlares::emit(std::vector<FlareInstance>& out, const glm::vec3& p, const glm::vec3& cam, float k,
                      const Looks& looks, float projY, float radiusScale) {
    using namespace lightflares;
    const auto s = sizing(p, cam);
    if (!s) return 0;
    return int(emitLook(out, p, *s, k, looks.inner, projY, radiusScale)) +
           int(emitLook(out, p, *s, k, looks.outer, projY, radiusScale));
}

void LightFlares::gatherWorld(std::vector<FlareInstance>& out, const Frustum& frustum, const glm::vec3& cam,
                              float projY) const {
    using namespace lightflares;
    for (const WorldFlare& f : world) {
        const glm::vec3 d = f.pos - cam;
        // The cheap distance test comes before the six-plane one.
        if (glm::dot(d, d) > kFarSquared) continue;
        if (!boxInView(frustum, f.pos, 1)) continue;
        if (f.type == 19 && !blink[2]) continue;
        if (f.type == 18 && !blink[0]) continue;
        // The channel comes from the light's x position, so neighbouring lights can blink apart
        // yet each keeps its own channel.
        if (f.type == 17 && !blink[channel17(f.pos.x)]) continue;
        // Types come from data and index `params` next, so out-of-range ones must stop here.
        if (f.type < 0 || f.type >= kTypes) continue;
        emit(out, f.pos, cam, 1, params[size_t(f.type)], projY);
    }
}

// Walks the model's markers, gives each known one a strength from the car's state and emits its
// looks at the marker's place on the body. The caller culls the car; nothing here tests the
// frustum.
void LightFlares::gatherCar(std::vector<FlareInstance>& out, const std::string& model, const glm::mat4& body,
                            bool traffic, bool braking, bool reversing, bool copLights, float t, const glm::vec3& cam,
                            float projY) const {
    using namespace lightflares;
    const std::shared_ptr<const CarMarkers::List> markers = CarMarkers::of(model, root);
    if (markers->empty()) return;
    // cos² gives a fast flicker between 0 and 1.
    const float c = std::cos(24 * t) * std::cos(24 * t);
    // The slow wave lets the flicker through in bursts. Blue runs half a turn behind, so the two
    // are never lit together: at t = 0 red is 1 and blue is 0.
    const float red = std::cos(8 * t) > 0.2f ? c : 0.0f;
    const float blue = std::cos(8 * t + 3.1415925f) > 0.2f ? c : 0.0f;
    float productRed = 1, productBlue = 1;
    int typed = 0;
    const glm::mat3 rotation(body);
    for (const CarMarkers::Marker& m : *markers) {
        std::optional<int> found = flareType(m.name);
        if (!found) continue;
        int type = *found;
        // Traffic cars take the type 2 brake look; the strength rule below is the same for both.
        if (traffic && type == 1) type = 2;
        float k = 0;
        switch (type) {
            case 0: k = 1; break;
            case 1:
            // Without braking the lamps stay at half strength, as tail lights.
            case 2: k = braking ? 1.0f : 0.5f; break;
            case 3: k = reversing ? 1.0f : 0.0f; break;
            case 5:
                // The product carries over from marker to marker: with red at 0.5, the first red
                // light gets 0.5, the second 0.25.
                if (copLights) k = productRed *= red;
                break;
            case 6:
                if (copLights) k = productBlue *= blue;
                break;
            case 7:
                // Each marker's place in the count shifts its phase, so white lights do not flash
                // together. The sine can be negative, which the test below treats as dark.
                if (copLights) k = std::sin(3 * c * std::cos(12 * (t + 1.5f * float(typed))));
                break;
            case 10: k = copLights ? red : 0.0f; break;
            case 11: k = copLights ? blue : 0.0f; break;
            case 12: k = copLights ? 1.0f : 0.0f; break;
            default: break;
        }
        // Counted before the strength test: a dark marker must still take its number, or the
        // phases of later white lights would jump as others go out.
        ++typed;
        if (!(k > 0)) continue;
        const glm::vec3 p(body * m.matrix[3]);
        const Looks& looks = params[size_t(type)];
        const auto s = sizing(p, cam);
        if (!s) continue;
        // Types 0 to 4 shine one way, so their strength depends on how squarely the marker faces
        // the camera.
        if (type <= 4) {
            const glm::vec3 facing = rotation * glm::vec3(m.matrix[2]);
            const float length = glm::length(facing);
            // A marker that faces nowhere shows from nowhere.
            const float cosine = length > 1e-6f ? std::max(glm::dot((cam - p) / s->a, facing / length), 0.0f) : 0.0f;
            // Each look has its own power: a cosine of 0.5 with power 2 leaves a quarter of k. The
            // 0.05 floor matters behind the lamp, where pow(0, 0) would be 1 and show it at full
            // strength.
            for (const std::optional<FlareParams>* look : {&looks.inner, &looks.outer})
                if (*look) emitLook(out, p, *s, k * std::pow(cosine, std::max((*look)->power, 0.05f)), *look, projY, 1);
            continue;
        }
        emit(out, p, cam, k, looks, projY);
        // The halo around a police light: the same looks, wider, faint, on the glow texture.
        const size_t before = out.size();
        emit(out, p, cam, k, looks, projY, copHaloScale);
        for (size_t i = before; i < out.size(); ++i) {
            // Overrides what emitLook packed: texture 0, a fixed depth bias and 15 % of the
            // opacity.
            out[i].colour.w = 0;
            out[i].misc.x = 0.5f;
            out[i].misc.y *= 0.15f;
        }
    }
}

}  // namespace sorvanne
