#pragma once

// Sound worlds prepared on the sample's sound data, or on a copy with an index of the test's own.

#include "ai/AIVehicle.h"
#include "ai/AIModel.h"
#include "audio/sfx/SFXLibrary.h"
#include "audio/sfx/SFXMixer.h"
#include "audio/sfx/SFXVoice.h"
#include "audio/sfx/SFXWorld.h"
#include "support/TempFolder.h"
#include "vehicle/Car.h"
#include "vehicle/CarTesting.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace sorvanne::test {

// A world with the sample's library and a mixer, at rest with one listener at the origin.
inline std::unique_ptr<SFXWorld> preparedWorld(const std::filesystem::path& root = sampleData()) {
    auto world = std::make_unique<SFXWorld>();
    ::testing::internal::CaptureStdout();
    const bool ready = world->prepare(root, 48000);
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ready);
    return world;
}

// The mixer's voices whose tag begins with `head`.
inline std::vector<std::shared_ptr<SFXSampleVoice>> voicesTagged(const SFXMixer& mixer, const std::string& head) {
    std::vector<std::shared_ptr<SFXSampleVoice>> out;
    for (const auto& v : mixer.voices)
        if (v->tag.rfind(head, 0) == 0 && !v->params.stop)
            if (auto sample = std::dynamic_pointer_cast<SFXSampleVoice>(v)) out.push_back(sample);
    return out;
}

inline std::shared_ptr<AIVehicle> aiCar(int64_t id, AIVehicle::Kind kind, glm::vec3 pos, std::string type = "copmidsize") {
    auto model = std::make_shared<AIModel>();
    model->name = type;
    auto v = std::make_shared<AIVehicle>(id, kind, model, std::move(type));
    v->pos = pos;
    return v;
}

// The sample's sound folder with sound.json's "stitches" replaced.
struct StitchFolder {
    TempFolder t;
    explicit StitchFolder(const std::string& stitches) {
        std::filesystem::copy(sampleData() / "sound", t / "sound", std::filesystem::copy_options::recursive);
        auto index = nlohmann::json::parse(std::ifstream(t / "sound/sound.json"));
        index["stitches"] = nlohmann::json::parse(stitches);
        std::ofstream(t / "sound/sound.json") << index.dump();
    }
};

}  // namespace sorvanne::test
