#pragma once

// The values of one record of the sound index, each read against the range the sound model can
// run with. A value that is missing keeps its default; one of another type keeps it too, and one
// outside its range takes the nearest bound; both are told in one line when the reader is given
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

    void number(std::string_view key, float& field, float lo, float hi) const;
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

// `value` read into `field` within lo…hi, told as `place` (see SoundRecordRead).
void soundNumber(const nlohmann::json& value, const std::string& place, float& field, float lo, float hi,
                 std::vector<std::string>* lines);

}  // namespace sorvanne
