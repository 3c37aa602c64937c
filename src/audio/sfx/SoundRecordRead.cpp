/*
 * Reads typed values out of one JSON record. The key readers go through find, which yields nullptr
 * unless the record is an object, so without one nothing is read and no line is told. An accepted
 * number overwrites the caller's field, which must therefore hold its default before the call.
 */
#include "audio/sfx/SoundRecordRead.h"

#include "core/DecimalText.h"
#include "core/JsonNumber.h"
#include "core/JsonRead.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace sorvanne {
namespace {

// Defaults as data writes them: 30000, not 30000.0.
template <class T>
std::string shown(T v) {
    // The bound keeps the cast to int64_t in range; NaN and infinity fail it and go to
    // decimalText, as 0.5 does by the second test.
    if (std::fabs(v) < 1e15 && std::floor(v) == v) return std::to_string(int64_t(v));
    return decimalText(v);
}

}  // namespace

bool SoundRecordRead::isObject() const { return record_ && record_->is_object(); }

const nlohmann::json* SoundRecordRead::find(std::string_view key) const {
    return isObject() ? JsonRead::optional(*record_, key) : nullptr;
}

void SoundRecordRead::number(std::string_view key, float& field) const {
    if (const nlohmann::json* v = find(key)) soundNumber(*v, place(key), field, lines_);
}

// The floor also applies when nothing was read, so a default below it is raised too. With a floor
// of 1, a ChargeTime of 0.25 becomes 1.
void SoundRecordRead::number(std::string_view key, float& field, float floor) const {
    number(key, field);
    field = std::max(field, floor);
}

std::optional<std::string> SoundRecordRead::text(std::string_view key) const {
    const nlohmann::json* v = find(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) {
        tell(key, std::string(JsonRead::Says::text) + ": se ignora");
        return std::nullopt;
    }
    return v->get<std::string>();
}

const nlohmann::json* SoundRecordRead::list(std::string_view key) const {
    const nlohmann::json* v = find(key);
    if (!v || v->is_array()) return v;
    tell(key, std::string(JsonRead::Says::list) + ": se ignora");
    return nullptr;
}

void SoundRecordRead::tell(std::string_view key, const std::string& says) const {
    if (lines_) lines_->push_back(place(key) + says);
}

// On either refusal the field is left untouched, so the value printed in the line is the one that
// stays in use.
void soundNumber(const nlohmann::json& value, const std::string& place, float& field, std::vector<std::string>* lines) {
    if (!value.is_number()) {
        if (lines) lines->push_back(place + JsonRead::Says::number + ": se usa " + shown(field));
        return;
    }
    // Past float range the value would be infinite, which no attribute means.
    if (const std::optional<float> f = JsonRead::asFloat(JsonRead::Number::of(value))) {
        field = *f;
        return;
    }
    if (lines) lines->push_back(place + JsonRead::Says::finite + ": se usa " + shown(field));
}

}  // namespace sorvanne
