#pragma once

// A small AI world over a hand-made road graph and flat ground, with cars placed by hand.

#include "ai/AIConfigScope.h"
#include "ai/AIModel.h"
#include "ai/AIWorld.h"
#include "ai/TrafficManager.h"
#include "core/GameData.h"
#include "support/RoadGraph.h"
#include "vehicle/CarTesting.h"

#include <memory>
#include <string>

namespace sorvanne::test {

using CarKind = AIVehicle::Kind;
using CarMode = AIVehicle::Mode;

inline std::shared_ptr<const AIModel> boxModel(const std::string& name = "BOX", float halfLength = 2.3f,
                                               float halfWidth = 0.9f) {
    auto model = std::make_shared<AIModel>();
    model->name = name;
    model->halfLength = halfLength;
    model->halfWidth = halfWidth;
    model->height = 1.4f;
    return model;
}

// A straight two-lane road along +x.
inline RoadGraph straightRoad(float fromX, float toX) {
    RoadGraph g;
    const int from = g.node({fromX, 0, 0}), to = g.node({toX, 0, 0});
    g.seg(from, to);
    return g;
}

// A human car at `pos` heading +x.
inline AIPlayer humanAt(glm::vec3 pos, float speed) {
    AIPlayer p;
    p.exists = true;
    p.pos = pos;
    p.speed = speed;
    return p;
}

struct SmallAIWorld {
    FlatWorld flat;
    GameData data;
    std::unique_ptr<AIWorld> world;

    // `cars`: sample car models copied in and built before the world's first frame.
    explicit SmallAIWorld(const RoadGraph& roads, const std::string& tables = "{}", const std::vector<std::string>& cars = {})
        : data(withCars(flat.folder, cars)),
          world(std::make_unique<AIWorld>(nullptr, data, nullptr, flat.world, roads.build(), AITables::decode(tables))) {
        world->models.preload(cars);
        world->models.waitForBuilds(60);
    }

    static GameData withCars(const DataFolder& folder, const std::vector<std::string>& cars) {
        for (const std::string& name : cars) folder.copySample("cars/" + name + ".glb");
        return folder.data();
    }

    // A car placed on its lane at `dist` along `seg`, added to the world.
    AIVehicle& car(int seg, float dist, bool forward = true, CarKind kind = CarKind::traffic,
                   std::shared_ptr<const AIModel> model = boxModel()) {
        auto v = std::make_shared<AIVehicle>(++world->nextID, kind, std::move(model), "box");
        v->seg = seg;
        v->forward = forward;
        v->dist = dist;
        v->updateLaneEnds(world->net);
        v->pose(world->net, world->collision, 0);
        world->vehicles.push_back(v);
        return *v;
    }
};

}  // namespace sorvanne::test
