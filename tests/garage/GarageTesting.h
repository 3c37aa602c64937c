#pragma once

#include "garage/GarageCutout.h"
#include "garage/InteriorLibrary.h"
#include "garage/WorldGarages.h"
#include "platform/GPUTesting.h"
#include "render/TextureCache.h"

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace sorvanne::test {

// A GPU test with a texture cache of its own; skipped where no GPU exists.
class TextureCacheTest : public GPUTest {
protected:
    void SetUp() override {
        GPUTest::SetUp();
        if (!device) GTEST_SKIP();
        textures = std::make_shared<TextureCache>(device);
    }

    std::shared_ptr<TextureCache> textures;
};

// A garage whose door stands at (100, 50, floor) facing +x, its zone 6 m inside.
inline GarageInfo garageAtDoor(float floor) {
    GarageInfo info;
    info.collection = "CITY/GARAGES/G1";
    info.zone = {106, 50, floor};
    info.radius = 6;
    info.out = {1, 0};
    info.door = {100, 50, floor};
    return info;
}

// The world garages of that one garage, placed by hand around the car the test moves, without an
// interior model or a GPU. `library` and `cutout` must outlive it.
inline std::shared_ptr<WorldGarages> placedGarage(const GarageInfo& info, InteriorLibrary& library,
                                                  GarageCutout& cutout, std::function<Car*()> car) {
    WorldGarages::Host host;
    host.cutout = &cutout;
    host.car = std::move(car);
    host.driving = [] { return true; };
    auto world = std::make_shared<WorldGarages>(host, library, std::vector<GarageInfo>{info},
                                                std::unordered_map<std::string, GarageMod>{});
    world->current = WorldGarages::doorFrame(info, {});
    return world;
}

}  // namespace sorvanne::test
