/*
 * Turns effects.json into an EffectsLibrary: the constructor parses the file once, and one Values
 * object converts every field with a fallback, so a bad value costs a warning and not the load.
 * Order carries the build: emitters are read, sorted and indexed, groups then resolve emitter
 * names to indices, and placed emitters are kept only when their group exists. The names used and
 * defined are also handed to References for the folder. A missing or unusable file leaves `loaded`
 * false, and shared() turns that into a null pointer.
 */
#include "fx/EffectsLibrary.h"

#include "core/Error.h"
#include "core/FolderCache.h"
#include "core/GameData.h"
#include "core/JsonRead.h"
#include "core/References.h"
#include "core/Warn.h"
#include "platform/Dispatch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace sorvanne {
namespace {
namespace effectsread {

using JsonRead::Json;
using JsonRead::Reader;
using JsonRead::Typing;

// Doubles as the file name under the root and as the prefix of the warnings about its values.
constexpr const char* kFile = "effects.json";
// Lines about single values; a file full of them says the rest in one count.
constexpr int kToldValues = 8;

// The value conversions of the description: a missing value, or one of another type, reads as its
// fallback and loads on. A number beyond float range would be infinite, which no value means: it
// reads as 0 too, and is told. Places are made into text only to be told.
class Values {
public:
    // Faults past the first kToldValues are only counted; the count is told here, when the
    // constructor's Values goes out of scope, so it comes after the summary line.
    ~Values() {
        if (untold_ > 0)
            warn(std::string(kFile) + ": " + std::to_string(untold_) + " números más fuera de rango se leen como 0");
    }

    // A value of another type is told once: quietFloat then gives 0 without setting `beyond`, so
    // toFloat adds no second line.
    float number(const Reader& o, std::string_view key) {
        const Json* v = o.find(key);
        if (v && !v->is_number()) tell([&] { return o.path(key); }, " debe ser un número: se lee 0");
        return v ? toFloat(*v, [&] { return o.path(key); }) : 0.0f;
    }

    // Numbers count as flags too: 0 is false and any other number true. A text or a list is told
    // and reads as false.
    bool flag(const Reader& o, std::string_view key) {
        const Json* v = o.find(key);
        if (!v) return false;
        if (v->is_boolean()) return v->get<bool>();
        if (!v->is_number()) tell([&] { return o.path(key); }, " debe ser true o false: se lee false");
        return v->is_number() && v->get<double>() != 0;
    }

    // Fractions are cut toward zero and values past int stop at its ends without a warning, unlike
    // number(), which tells and reads 0.
    int integer(const Reader& o, std::string_view key) {
        const Json* v = o.find(key);
        if (v && !v->is_number()) tell([&] { return o.path(key); }, " debe ser un número: se lee 0");
        return v && v->is_number() ? clampedInt(*v) : 0;
    }

    // A number's integer part as a 64-bit integer: whole numbers the file gives stand as they are.
    int64_t whole(const Reader& o, std::string_view key) {
        const Json* v = o.find(key);
        if (v && !v->is_number()) tell([&] { return o.path(key); }, " debe ser un número: se lee 0");
        if (!v || !v->is_number()) return 0;
        constexpr int64_t lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
        // Integers skip the double path, because a double cannot hold each whole number above
        // 2^53. The cap matters for unsigned values above 2^63 − 1, which the cast alone would
        // turn negative.
        if (v->is_number_unsigned()) return int64_t(std::min<uint64_t>(v->get<uint64_t>(), uint64_t(hi)));
        if (v->is_number_integer()) return v->get<int64_t>();
        // A float past 64 bits is the nearest end; 2^63 itself is the first double past it.
        const double d = std::trunc(v->get<double>());
        // The ends are tested before the cast, since converting a double outside the 64-bit range
        // is undefined behaviour.
        return d >= 9223372036854775808.0 ? hi : d <= -9223372036854775808.0 ? lo : int64_t(d);
    }

    // A number's integer part within int; beyond it, the nearest end.
    static int clampedInt(const Json& v) {
        // A double holds both ends of int exactly, so the clamp makes the cast valid for any
        // finite number: 3e9 becomes 2147483647 and −2.9 becomes −2.
        const double d = std::trunc(v.get<double>());
        return int(std::clamp(d, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
    }

    // An absent text is silent and a wrong type is told, but both return nullopt; the caller
    // decides whether that means a default or a skipped entry.
    std::optional<std::string> text(const Reader& o, std::string_view key) {
        const Json* v = o.find(key);
        if (v && v->is_string()) return v->get<std::string>();
        if (v) tell([&] { return o.path(key); }, " debe ser un texto: no se usa");
        return std::nullopt;
    }

    // A list that is there must be one: any other value is told and read as empty.
    const Json* list(const Reader& o, std::string_view key) {
        // Null stands for both absent and not a list, so callers need one test. An empty list
        // comes back as a valid pointer.
        const Json* v = o.find(key);
        if (v && !v->is_array()) tell([&] { return o.path(key); }, " debe ser una lista: se lee vacía");
        return v && v->is_array() ? v : nullptr;
    }

    // A record that is there must be one: any other value is told and read as empty.
    std::optional<Reader> record(const Reader& o, std::string_view key) {
        const Json* v = o.find(key);
        if (v && !v->is_object()) tell([&] { return o.path(key); }, " debe ser un objeto: se lee vacío");
        // The result is empty for an absent key as well, without a warning; only a value of the
        // wrong type is told.
        if (!v || !v->is_object()) return std::nullopt;
        return Reader(*v, o.path(key), Typing::loose);
    }

    // Each member of the record `key` that is a record itself; the others are told and left out.
    template <class Read>
    void members(const Reader& o, std::string_view key, Read read) {
        const std::optional<Reader> all = record(o, key);
        if (!all) return;
        // `read` is called in the document's iteration order while the record is walked; callers
        // that need another order sort afterwards, as the emitters do.
        for (const auto& item : all->object.items()) {
            const std::string place = o.path(key) + "." + item.key();
            if (item.value().is_object()) read(item.key(), Reader(item.value(), place, Typing::loose));
            else tell([&] { return place; }, " debe ser un objeto: se omite");
        }
    }

    // The first N numbers of a list of numbers, missing ones 0; any other value is all 0. Those
    // beyond float range read as 0, told once for the list.
    template <int N, class Place>
    glm::vec<N, float> vector(const Json* v, Place place) {
        glm::vec<N, float> out(0.0f);
        // One entry that is not a number spoils the whole list, so a vector never mixes given
        // components with replaced ones.
        if (v && !listOfNumbers(v)) tell(place, " debe ser una lista de números: se lee 0");
        if (!listOfNumbers(v)) return out;
        bool beyond = false;
        // The loop stops at the shorter of N and the list: [1, 2] read as three components gives
        // (1, 2, 0), and entries past N are ignored. `beyond` gathers over the loop so that the
        // list is told once.
        for (int i = 0; i < N && size_t(i) < v->size(); ++i) out[i] = quietFloat((*v)[size_t(i)], beyond);
        if (beyond) tell(place, " no cabe en un float: se lee 0");
        return out;
    }
    template <int N>
    glm::vec<N, float> vector(const Reader& o, std::string_view key) {
        return vector<N>(o.find(key), [&] { return o.path(key); });
    }

    // Exactly 16 numbers, four a column; any other value is the identity.
    glm::mat4 matrix(const Reader& o, std::string_view key) {
        const Json* v = o.find(key);
        glm::mat4 m(1.0f);
        // No warning here: a list of the wrong length or type silently keeps the identity.
        if (!listOfNumbers(v) || v->size() != 16) return m;
        bool beyond = false;
        // Glm indexes the column first, so entries 0 to 3 fill the first column and 12 to 14 are
        // the translation of an affine matrix.
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) m[c][r] = quietFloat((*v)[size_t(c * 4 + r)], beyond);
        if (beyond) tell([&] { return o.path(key); }, " no cabe en un float: se lee 0");
        return m;
    }

    // A colour word: the number's integer part as an unsigned 32-bit value, highest byte first.
    glm::vec4 colour(const Reader& o, std::string_view key) {
        const Json* v = o.find(key);
        if (v && !v->is_number()) tell([&] { return o.path(key); }, " debe ser un número: se lee 0");
        if (!v || !v->is_number()) return glm::vec4(0.0f);
        // Truncating before the range test lets −0.5 pass as 0 and 4294967295.9 as the largest
        // word.
        const double d = std::trunc(v->get<double>());
        // The test is negated so that a NaN would fail it too; the cast below needs a value inside
        // the 32-bit range.
        if (!(d >= 0 && d <= 4294967295.0)) {
            tell([&] { return o.path(key); }, " no cabe en 32 bits sin signo: se lee 0");
            return glm::vec4(0.0f);
        }
        const uint32_t w = uint32_t(d);
        // Channels stay in 0…255 as floats: 4286595104, which is 0xFF804020, gives (255, 128, 64,
        // 32).
        return {float(w >> 24), float((w >> 16) & 255), float((w >> 8) & 255), float(w & 255)};
    }

    template <class Place>
    float toFloat(const Json& v, Place place) {
        // Number and warning are kept apart: quietFloat only raises `beyond`, so list readers can
        // share it and tell once, while this wrapper tells for a single value.
        bool beyond = false;
        const float f = quietFloat(v, beyond);
        if (beyond) tell(place, " no cabe en un float: se lee 0");
        return f;
    }

    // A number within float range; 0 for anything else, and `beyond` set for a number past it.
    static float quietFloat(const Json& v, bool& beyond) {
        if (!v.is_number()) return 0.0f;
        const double d = v.get<double>();
        // The limit is checked while the value is still a double, because casting one past the
        // float range is undefined. Both ends of the range pass.
        if (std::fabs(d) <= double(std::numeric_limits<float>::max())) return float(d);
        beyond = true;
        return 0.0f;
    }

    template <class Place>
    void tell(Place place, std::string_view says) {
        // One budget covers the faults of all kinds in the file, so eight wrong types use it up
        // for numbers out of range as well.
        if (told_ == kToldValues) {
            ++untold_;
            return;
        }
        ++told_;
        warn(std::string(kFile) + ": " + place() + std::string(says));
    }

private:
    static bool listOfNumbers(const Json* v) {
        // An empty list passes, as all_of holds on nothing: vector() then gives zeros without a
        // warning, and matrix() turns it away by its size. A null pointer gives false.
        return v && v->is_array() && std::all_of(v->begin(), v->end(), [](const Json& e) { return e.is_number(); });
    }

    int told_ = 0, untold_ = 0;
};

// Builds one definition by reading each key through `in`; an absent key gives zero, false or an
// empty value. No field is checked against another here, so users of the definition must cope with
// values such as a zero life.
EmitterDef emitter(Values& in, const std::string& name, const Reader& e) {
    EmitterDef d;
    d.name = name;
    d.life = in.number(e, "Life");
    d.lifeVariance = in.number(e, "LifeVariance");
    d.numParticles = in.number(e, "NumParticles");
    d.numParticlesVariance = in.number(e, "NumParticlesVariance");
    d.speed = in.number(e, "Speed");
    d.speedVariance = in.number(e, "SpeedVariance");
    d.spreadAngle = in.number(e, "SpreadAngle");
    d.spreadAsDisc = in.flag(e, "SpreadAsDisc");
    d.velStart = in.vector<3>(e, "VelocityStart");
    d.velDelta = in.vector<3>(e, "VelocityDelta");
    d.accStart = in.vector<3>(e, "AccelStart");
    d.accDelta = in.vector<3>(e, "AccelDelta");
    d.volCenter = in.vector<3>(e, "VolumeCenter");
    d.volExtent = in.vector<3>(e, "VolumeExtent");
    d.gravity = in.number(e, "Gravity");
    d.drag = in.number(e, "Drag");
    d.motionInherit = in.number(e, "MotionInherit");
    d.motionInheritVariance = in.number(e, "MotionInheritVariance");
    d.motionLive = in.flag(e, "MotionLive");
    d.initialAngleRange = in.number(e, "InitialAngleRange");
    d.rotationVariance = in.number(e, "RotationVariance");
    d.randomRotationDirection = in.flag(e, "RandomRotationDirection");
    d.onCycle = in.number(e, "OnCycle");
    d.onCycleVariance = in.number(e, "OnCycleVariance");
    d.offCycle = in.number(e, "OffCycle");
    d.offCycleVariance = in.number(e, "OffCycleVariance");
    d.startDelay = in.number(e, "StartDelay");
    d.startDelayRandom = in.flag(e, "StartDelayRandomVariance");
    d.isOneShot = in.flag(e, "IsOneShot");
    d.eliminateRandomness = in.flag(e, "EliminateUnnecessaryRandomness");
    d.noKillAtAlpha = in.flag(e, "NoKillAtAlpha");
    d.alphaToKillAt = in.number(e, "AlphaToKillAt");
    d.farClip = in.number(e, "FarClip");
    d.axisConstraint = in.integer(e, "AxisConstraint");
    // Texture names sit one level down, in a record of their own; without the record or the text
    // the name stays empty.
    if (const std::optional<Reader> texture = in.record(e, "Texture")) d.texture = in.text(*texture, "texture").value_or("");
    if (const std::optional<Reader> anim = in.record(e, "TextureAnimation")) {
        d.animType = in.whole(*anim, "animType");
        d.animFPS = in.number(*anim, "fps");
        d.randomStartFrame = in.flag(*anim, "randomStartFrame");
    }
    // Key positions are given on a scale of 0 to 3 and divided down, so 1.5 becomes 0.5. The
    // colour and size curves share the same four keys.
    const glm::vec4 keys = in.vector<4>(e, "KeyPositions") / 3.0f;
    d.colour = LifeCurve({in.colour(e, "Color1"), in.colour(e, "Color2"), in.colour(e, "Color3"), in.colour(e, "Color4")},
                         keys);
    const glm::vec4 size = in.vector<4>(e, "Size"), angle = in.vector<4>(e, "RelativeAngle");
    std::array<glm::vec4, 4> extra;
    // Full size becomes half size, and degrees become 1/65536 turns (65536 / 360 ≈ 182.04445):
    // size 2 with angle 90 gives 1 and about 16384. The last two components are unused and stay 0.
    for (int i = 0; i < 4; ++i) extra[size_t(i)] = {size[i] * 0.5f, angle[i] * 182.04445f, 0.0f, 0.0f};
    d.extra = LifeCurve(extra, keys);
    return d;
}

// An emitter is named either by a plain text or by an object whose `collection` is a text. Any
// other element gives nullopt, and group() passes over it without counting it as unknown.
std::optional<std::string> emitterName(const Json& element) {
    if (element.is_string()) return element.get<std::string>();
    if (element.is_object())
        if (const Json* c = JsonRead::optional(element, "collection"); c && c->is_string()) return c->get<std::string>();
    return std::nullopt;
}

// Resolves emitter names to positions in the sorted emitter list, so emitterIndex must be complete
// before the call. A name listed twice gives its index twice.
EmitterGroupDef group(Values& in, const std::string& name, const Reader& g,
                      const std::unordered_map<std::string, int>& emitterIndex) {
    EmitterGroupDef d;
    d.name = name;
    if (const Json* list = in.list(g, "Emitters")) {
        // The first few names say which; a list of thousands would bury the line.
        constexpr size_t kNamed = 5;
        std::string unknown;
        size_t unknowns = 0;
        for (const Json& element : *list)
            if (const std::optional<std::string> n = emitterName(element)) {
                if (const auto found = emitterIndex.find(*n); found != emitterIndex.end()) d.emitters.push_back(found->second);
                else if (++unknowns <= kNamed) unknown += (unknown.empty() ? "«" : ", «") + *n + "»";
            }
        // With seven unknown names, five are quoted and « y 2 más» is added.
        if (unknowns > kNamed) unknown += " y " + std::to_string(unknowns - kNamed) + " más";
        // A name without a definition is passed over; told when the group is left with none.
        if (unknowns && d.emitters.empty())
            in.tell([&] { return g.path("Emitters"); },
                    " nombra emisores que no existen (" + unknown + "): el grupo queda sin emisores");
    }
    if (const Json* ranges = in.list(g, "IntensityRanges"))
        for (const Json& range : *ranges)  // an inner value that is not a list of numbers reads as (0, 0)
            d.intensityRanges.push_back(in.vector<2>(&range, [&] { return g.path("IntensityRanges"); }));
    d.farClip = in.number(g, "FarClip");
    return d;
}

// Reads one of a surface's three lists, one record per element. The group name is kept as the file
// gives it, without a lookup, and stays empty when there is none.
std::vector<TireEffectRecord> tireRecords(Values& in, const Reader& surface, std::string_view key) {
    std::vector<TireEffectRecord> out;
    const Json* list = in.list(surface, key);
    if (!list) return out;
    for (size_t i = 0; i < list->size(); ++i) {
        const Reader r((*list)[i], surface.path(key) + "[" + std::to_string(i) + "]", Typing::loose);
        out.push_back({in.text(r, "emitter"), in.number(r, "minSpeed"), in.number(r, "maxSpeed")});
    }
    return out;
}

// Both the names placed() collects and the list the constructor defines carry this kind, so keep
// the single constant.
constexpr const char* kGroup = "el grupo de emisores";

// A list of placed emitters; those naming a group the library lacks are dropped, and each name
// goes into `named` for the folder's check.
std::vector<PlacedEmitter> placed(Values& in, const Json* list, const std::string& where,
                                  const std::unordered_map<std::string, EmitterGroupDef>& groups,
                                  std::vector<References::Name>& named) {
    std::vector<PlacedEmitter> out;
    // The type is tested again because front-end scenes pass their value in unfiltered; the caller
    // has already told a wrong type.
    if (!list || !list->is_array()) return out;
    for (size_t i = 0; i < list->size(); ++i) {
        const Reader p((*list)[i], where + "[" + std::to_string(i) + "]", Typing::loose);
        const std::optional<std::string> name = in.text(p, "group");
        // The name is recorded before the lookup, so a group the library lacks still reaches the
        // References check although its emitter is dropped on the next line.
        if (name) named.push_back({kGroup, *name, std::string(kFile) + ": " + p.path("group"), "se omite"});
        if (!name || !groups.count(*name)) continue;
        PlacedEmitter e;
        e.group = *name;
        e.matrix = in.matrix(p, "matrix");
        // Absent or empty triggers leave the vector empty, which by the definition of
        // PlacedEmitter means running continuously.
        if (const Json* triggers = in.list(p, "triggers"))
            for (size_t k = 0; k < triggers->size(); ++k) {
                const Reader t((*triggers)[k], p.path("triggers") + "[" + std::to_string(k) + "]", Typing::loose);
                e.triggers.push_back({in.vector<3>(t, "pos"), in.number(t, "radius"), in.number(t, "reset")});
            }
        out.push_back(std::move(e));
    }
    return out;
}

// Reads one zone layer: its rectangle, its parameter sets and its quad numbers. Quad entries that
// are not numbers are left out, and the others are clamped to int.
ParameterLayer layer(Values& in, const std::string& name, const Reader& l) {
    ParameterLayer d;
    d.name = name;
    d.rect = in.vector<4>(l, "rect");
    if (const Json* sets = in.list(l, "sets"))
        for (size_t i = 0; i < sets->size(); ++i) {
            std::vector<float> set;
            bool beyond = false;
            if ((*sets)[i].is_array())
                for (const Json& v : (*sets)[i])
                    if (v.is_number()) set.push_back(Values::quietFloat(v, beyond));
            if (beyond) in.tell([&] { return l.path("sets") + "[" + std::to_string(i) + "]"; }, " no cabe en un float: se lee 0");
            // A set is pushed even when its element is not a list; it is then empty, and the sets
            // after it keep their index.
            d.sets.push_back(std::move(set));
        }
    if (const Json* quads = in.list(l, "quads"))
        for (const Json& q : *quads)
            if (q.is_number()) d.quads.push_back(Values::clampedInt(q));
    return d;
}

}  // namespace effectsread
}  // namespace

// Each early return leaves the containers empty and `loaded` false, so a folder without usable
// effects still gives a valid object. `root` is filled from the moved parameter, so the body must
// use the member.
EffectsLibrary::EffectsLibrary(std::filesystem::path folder) : root(std::move(folder)) {
    using namespace effectsread;
    const double start = platform::mediaTime();
    const std::filesystem::path path = root / kFile;
    std::optional<Json> json;
    std::error_code error;
    const char* const missing =
        "efectos: no hay effects.json (datos anteriores al formato 9): sin partículas ni destellos del mundo";
    // The overload with an error code does not throw: a path that cannot be queried counts as
    // missing.
    if (!std::filesystem::exists(path, error)) {
        warn(missing);
        return;
    }
    // A file that is there but unusable is named with its fault, then as missing.
    try {
        json = JsonRead::parseFile(path);
        // Throwing here sends a file with valid JSON but no object at the top through the same two
        // warnings as a parse failure.
        if (!json->is_object()) throw Error(std::string(kFile) + " no es un objeto JSON");
    } catch (const Error& e) {
        warn(std::string("efectos: ") + e.what());
        warn(missing);
        return;
    }
    const Reader top = Reader::file(*json, kFile, Typing::loose);
    // One converter serves the whole file, which makes its limit on warnings a limit per load.
    Values in;

    if (const std::optional<Reader> particles = in.record(top, "particles"))
        in.members(*particles, "textures", [&](const std::string& name, const Reader& t) {
            // An absent blend mode silently reads as 1; one that is not a whole 32-bit number is
            // told and reads as 1 too. Either way the texture gets an entry.
            const Json* blend = t.find("alphaBlend");
            const std::optional<int64_t> whole =
                blend ? JsonRead::asWhole(*blend, JsonRead::kI32Lo, JsonRead::kI32Hi) : std::nullopt;
            if (blend && !whole) in.tell([&] { return t.path("alphaBlend"); }, " debe ser un número entero de 32 bits: se lee 1");
            textureBlend[name] = whole ? int(*whole) : 1;
        });

    const Json none = Json::object();
    // Without a library record an empty object stands in, so the loops over its members do nothing
    // and the flares and parameter layers of the file still load.
    const Reader library = in.record(top, "library").value_or(Reader(none, "library", Typing::loose));
    in.members(library, "emitterData", [&](const std::string& name, const Reader& e) { emitters.push_back(emitter(in, name, e)); });
    // Sorting must come before the index is built, since emitterIndex and the groups store
    // positions in this vector. Adding or reordering emitters later would make those indices point
    // at other emitters.
    std::sort(emitters.begin(), emitters.end(), [](const EmitterDef& a, const EmitterDef& b) { return a.name < b.name; });
    for (size_t i = 0; i < emitters.size(); ++i) emitterIndex[emitters[i].name] = int(i);
    in.members(library, "emitterGroups", [&](const std::string& name, const Reader& g) {
        groups[name] = group(in, name, g, emitterIndex);
    });
    in.members(library, "effects", [&](const std::string& name, const Reader& e) {
        // Effects without a group text get no entry, so a lookup that fails covers both an unknown
        // effect and one without a group.
        if (std::optional<std::string> g = in.text(e, "emittergroup")) effectGroups[name] = std::move(*g);
    });
    in.members(library, "tireEffectsBySurface", [&](const std::string& surface, const Reader& s) {
        // The braces fill TireEffects in member order: slide, slip, drive.
        tireEffects[surface] = {tireRecords(in, s, "TireSlideEffects"), tireRecords(in, s, "TireSlipEffects"),
                                tireRecords(in, s, "TireDriveEffects")};
    });

    std::vector<References::Name> named;
    // Groups must be complete by now, because placed() drops each emitter whose group it cannot
    // find.
    worldEmitters = placed(in, in.list(top, "worldEmitters"), "worldEmitters", groups, named);
    if (const std::optional<Reader> scenes = in.record(top, "frontendEmitters"))
        for (const auto& item : scenes->object.items()) {
            const std::string& key = item.key();
            if (!item.value().is_array()) in.tell([&] { return scenes->path(key); }, " debe ser una lista: se lee vacía");
            // A scene with a wrong value still gets its key, with an empty list.
            frontendEmitters[key] = placed(in, &item.value(), "frontendEmitters." + key, groups, named);
        }
    // The defined names are gathered whole and given to References together with the uses
    // collected in `named`, which is moved away and not read again.
    std::vector<std::string> groupNames;
    for (const auto& [name, g] : groups) groupNames.push_back(name);
    References::define(root, kGroup, std::string(kFile) + " (library.emitterGroups)", groupNames);
    References::name(root, kFile, std::move(named));

    if (const Json* list = in.list(top, "flares"))
        for (size_t i = 0; i < list->size(); ++i) {
            const Reader f((*list)[i], "flares[" + std::to_string(i) + "]", Typing::loose);
            // Hidden flares are dropped at load, so positions in `flares` may differ from those in
            // the file.
            if (in.flag(f, "hidden")) continue;
            flares.push_back({in.integer(f, "type"), in.vector<3>(f, "pos")});
        }

    if (const Json* maps = in.list(top, "parameterMaps"))
        for (size_t i = 0; i < maps->size(); ++i) {
            const Reader l((*maps)[i], "parameterMaps[" + std::to_string(i) + "]", Typing::loose);
            // Layers without a name are left out, and a later layer of the same name replaces the
            // earlier one.
            if (const std::optional<std::string> name = in.text(l, "name")) layers[*name] = layer(in, *name, l);
        }

    // Set only after all parts are read, because shared() hands out the library on the strength of
    // this flag.
    loaded = true;
    char line[200];
    // Snprintf cuts the line at the buffer's size, so large counts cannot overrun it.
    std::snprintf(line, sizeof line, "efectos: %d emisores, %d grupos, %d en el mundo, %d destellos, %d capas de parámetros (%.0f ms)",
                  int(emitters.size()), int(groups.size()), int(worldEmitters.size()), int(flares.size()),
                  int(layers.size()), (platform::mediaTime() - start) * 1000.0);
    report(line);
}

// The cache keeps the library even when its file did not load, and the flag is tested on each
// call; a failed folder therefore gives null again without a second read. The static cache holds
// its pointers for the rest of the process.
std::shared_ptr<const EffectsLibrary> EffectsLibrary::shared(const GameData& data) {
    static FolderCache<std::shared_ptr<const EffectsLibrary>> cache;
    std::shared_ptr<const EffectsLibrary> library =
        cache.get(data.root, [&] { return std::make_shared<const EffectsLibrary>(data.root); });
    return library->loaded ? library : nullptr;
}

}  // namespace sorvanne
