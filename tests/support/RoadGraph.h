/*
 * Builds small road networks for tests by way of JSON text: node() and seg() append to two arrays
 * and return the new index, json() adds the fixed lane profiles, and build() dumps the whole to
 * text for RoadNet to decode. Nodes must come before the segments that join them, as seg() writes
 * into the lists of both its nodes.
 */
#pragma once

#include "ai/RoadNet.h"

#include <glm/vec3.hpp>
#include <nlohmann/json.hpp>

namespace sorvanne::test {

// Lane profiles of RoadGraph, by index.
constexpr int kFourLanes = 0, kTwoLanes = 1, kSideLaneFirst = 2, kTwoPlusOne = 3, kThreeZonesOfFour = 4;

// A small roads.json written node by node; each segment joins its nodes' lists in creation order.
struct RoadGraph {
    using Json = nlohmann::json;
    Json nodes = Json::array(), segs = Json::array();

    static Json lane(int type, double width, double offset) { return {{"type", type}, {"width", width}, {"offset", offset}}; }

    int node(glm::vec3 p, int profile = kTwoLanes) {
        nodes.push_back({{"p", {p.x, p.y, p.z}}, {"profile", profile}, {"segments", Json::array()}});
        return int(nodes.size()) - 1;
    }
    int seg(int a, int b, int flags = 0, glm::vec3 startControl = glm::vec3(0), glm::vec3 endControl = glm::vec3(0)) {
        segs.push_back({{"nodes", {a, b}},
                        {"length", 1},
                        {"flags", flags},
                        {"startControl", {startControl.x, startControl.y, startControl.z}},
                        {"endControl", {endControl.x, endControl.y, endControl.z}}});
        const int s = int(segs.size()) - 1;
        // Both ends must be indices that node() has returned: on a larger one, nlohmann's
        // non-const [] fills the array up with nulls instead of failing.
        nodes[size_t(a)]["segments"].push_back(s);
        // A segment from a node to itself is listed there once.
        if (b != a) nodes[size_t(b)]["segments"].push_back(s);
        return s;
    }
    Json json() const {
        // The order must stay that of the profile constants, which index this array. Neighbouring
        // offsets differ by the lane width, as −1.8 and 1.8 do by 3.6, so the lanes touch without
        // gaps.
        const Json profiles = {
            {{"numZones", 4}, {"middleZone", 2}, {"lanes", {lane(1, 3.6, -5.4), lane(1, 3.6, -1.8), lane(1, 3.6, 1.8), lane(1, 3.6, 5.4)}}},
            {{"numZones", 2}, {"middleZone", 1}, {"lanes", {lane(1, 3.6, -1.8), lane(1, 3.6, 1.8)}}},
            {{"numZones", 4}, {"middleZone", 2}, {"lanes", {lane(4, 3.6, -5.4), lane(1, 3.6, -1.8), lane(1, 3.6, 1.8), lane(1, 3.6, 5.4)}}},
            {{"numZones", 3}, {"middleZone", 1}, {"lanes", {lane(1, 3.6, -1.8), lane(1, 3.6, 1.8), lane(1, 3.6, 5.4)}}},
            {{"numZones", 3}, {"middleZone", 2}, {"lanes", {lane(1, 3.6, -5.4), lane(1, 3.6, -1.8), lane(1, 3.6, 1.8), lane(1, 3.6, 5.4)}}},
        };
        return {{"nodes", nodes}, {"segments", segs}, {"profiles", profiles}};
    }
    RoadNet build() const { return RoadNet::decode(json().dump()); }
};

}  // namespace sorvanne::test
