#pragma once

// The values of one record of the sound index. A number is taken as it stands, however large or
// small, as long as a float holds it; a value that is missing keeps its default, and one of
// another type or past float range keeps it too, told in one line when the reader is given
// somewhere to tell it.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanne {

class SoundRecordRead {
public:
    // `record` is anything; only an object has values. `place` names it in lines ("engines.V8").
    SoundRecordRead(const nlohmann::json* record, std::string place, std::vector<std::string>* lines)
        : record_(record), place_(std::move(place)), lines_(lines) {}

    bool isObject() const;
    const nlohmann::json* find(std::string_view key) const;
    std::string place(std::string_view key) const { return place_ + "." + std::string(key); }
    std::vector<std::string>* lines() const { return lines_; }

    void number(std::string_view key, float& field) const;
    // The same, then raised to `floor` where the record's rule sets one ("at least 1").
    void number(std::string_view key, float& field, float floor) const;
    std::optional<std::string> text(std::string_view key) const;
    // The member `key` when it is a list; one of another type is told and read as absent.
    const nlohmann::json* list(std::string_view key) const;
    // "<place of key><says>" through the lines, when given.
    void tell(std::string_view key, const std::string& says) const;

private:
    const nlohmann::json* record_;
    std::string place_;
    std::vector<std::string>* lines_;
};

// `value` read into `field`, told as `place` (see SoundRecordRead).
void soundNumber(const nlohmann::json& value, const std::string& place, float& field, std::vector<std::string>* lines);

}  // namespace sorvanne
