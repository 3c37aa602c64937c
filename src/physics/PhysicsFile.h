#pragma once

#include "physics/VehicleSpecs.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvanne {

// Kept with the file; nothing reads it.
struct ControllerRecord {
    std::optional<std::string> device;
    int updateType = 0;
    float lowerDZ = 0;
    float upperDZ = 0;
};

// physics.json: every car model's physics record.
struct PhysicsFile {
    // One entry of `vehicles`; empty when it did not decode or a per-axle array holds fewer than two
    // values (the car then drives with the arcade model). Values are taken as they stand.
    struct FailableSpecs {
        std::optional<VehicleSpecs> specs;
        std::string error;  // why there are no specs
    };

    std::map<std::string, FailableSpecs> vehicles;  // ordered, so a lookup by model is repeatable
    std::optional<std::map<std::string, std::vector<ControllerRecord>>> controller;

    // Throws Error when the text is not JSON, the top level is not an object, `vehicles` is missing
    // or not an object, or a present `controller` does not decode. Bad vehicle entries stay empty,
    // with the reason; a repeated key is told, and the later one counts.
    static PhysicsFile decode(std::string_view json);

    // `<root>/physics.json`, cached for the last root asked for. A missing file gives none silently;
    // one that cannot be read or decoded gives none with the warning "physics.json: <error>", and
    // every entry dropped from a file that decodes gets a warning of its own.
    static std::shared_ptr<const PhysicsFile> load(const std::filesystem::path& root);

    // By key (any case), then by model name, then through the car alias.
    std::optional<VehicleSpecs> specs(const std::string& model) const;
    // Whether the file has an entry for the model by key or alias, usable or dropped.
    bool names(const std::string& model) const;
};

}  // namespace sorvanne
