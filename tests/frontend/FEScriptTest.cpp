// Script time, the end of a script, events and the values tracks write.
#include "frontend/FERuntime.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace sorvanne::test {
namespace fescript {

using Json = nlohmann::json;

// Events addressed to the game reach the callback at once; their id names their time.
Json gameEvents(std::initializer_list<int> times) {
    // The id is 1000 plus the time, so an event at 250 is sent as 1250 and a callback gets the
    // time back by subtracting 1000.
    Json events = Json::array();
    for (const int t : times) events.push_back({{"id", 1000 + t}, {"target", FEMsg::toGame}, {"t", t}});
    return events;
}

// Slot 7 runs from 0 at time 0 to the length's value at the length.
Json rampScript(uint32_t id, int length, int flags, Json events, std::optional<uint32_t> chainTo = std::nullopt) {
    // The first key is a base that is added to the result; only the two after it are interpolated
    // over time. With a base of 0 and an end value equal to the length, slot 7 reads as the
    // script's own time: 300 at time 300. Tests use it to see at which time the tracks were last
    // evaluated.
    Json s{{"id", id}, {"length", length}, {"flags", flags}, {"events", std::move(events)},
           {"tracks", Json::array({{{"param", 0}, {"size", 4}, {"interp", 1}, {"action", 0}, {"length", length},
                                    {"offset", 7},
                                    {"keys", Json::array({{{"t", 0}, {"v", {0}}},
                                                          {{"t", 0}, {"v", {0}}},
                                                          {{"t", length}, {"v", {float(length)}}}})}}})}};
    // The key is left out altogether when there is no chain, so the play mode in the flags decides
    // the end.
    if (chainTo) s["chainTo"] = *chainTo;
    return s;
}

// The package is written as JSON and decoded again, so the tests run on what FEJPackage::decode
// yields and not on hand-filled structures.
std::unique_ptr<FEPackageRT> withScripts(Json scripts, Json more = Json::array(), Json responses = Json::array()) {
    Json objects = Json::array({{{"guid", 1}, {"nameHash", 1}, {"type", 1}, {"flags", 0}, {"resIndex", -1},
                                 {"data", std::vector<float>(21, 0.0f)}, {"scripts", std::move(scripts)},
                                 {"responses", std::move(responses)}}});
    // Further objects go behind the scripted one, so `all[0]` stays the object with the scripts in
    // every test.
    for (auto& o : more) objects.push_back(o);
    const Json package{{"name", "Guion"}, {"resources", Json::array()}, {"objects", objects},
                       {"responses", Json::array()}, {"targets", Json::array()}, {"buttons", 0}};
    return std::make_unique<FEPackageRT>(
        std::make_shared<const FEJPackage>(FEJPackage::decode(package.dump(), "Guion.json")));
}

struct Recorder {
    std::vector<int> fired;
    void attach(FEPackageRT& rt) {
        // The callback holds a pointer to this recorder, which must therefore stay alive and in
        // place for as long as the package is stepped.
        rt.onGameMessage = [this](uint32_t id, FEObj*) { fired.push_back(int(id) - 1000); };
    }
};

TEST(FEScriptStep, EndsByModeAndFiresEventsOnce) {
    const struct {
        const char* what;
        int flags;
        std::vector<int> steps;
        std::vector<std::vector<int>> fired;  // per step
        // In once mode the time stops at 501, one past the length, so the event at 500 cannot fire
        // again. A loop that lands on 500 goes to 0 and fires the start in the next step; 450 + 70
        // = 520 goes to 20 and fires 500 and 0 in one step. Back and forth counts over twice the
        // length: 900 + 300 = 1200 becomes 200, and the event at 500 stays silent.
        std::vector<int64_t> times;           // after each step
    } cases[] = {
        {"once holds past the end", 0, {100, 100, 100, 100, 100, 100},
         {{0}, {}, {250}, {}, {500}, {}}, {100, 200, 300, 400, 501, 501}},
        {"mode 3 is once as well", 3, {450, 100}, {{0, 250}, {500}}, {450, 501}},
        {"loop wraps and fires the start again", 1, {100, 100, 100, 100, 100, 100},
         {{0}, {}, {250}, {}, {500}, {0}}, {100, 200, 300, 400, 0, 100}},
        {"a single looping step across the end", 1, {450, 70}, {{0, 250}, {500, 0}}, {450, 20}},
        {"back and forth fires below the length only", 2, {300, 300, 300, 300},
         {{0, 250}, {}, {}, {}}, {300, 600, 900, 200}},
    };
    for (const auto& c : cases) {
        // Each case gets its own package, so no time or fired event carries over. The object runs
        // the script with the id `initScript` without any call to setScript.
        auto rt = withScripts(Json::array({rampScript(FEMsg::initScript, 500, c.flags, gameEvents({0, 250, 500}))}));
        Recorder r;
        r.attach(*rt);
        FEObj& obj = *rt->all[0];
        for (size_t i = 0; i < c.steps.size(); ++i) {
            // Cleared before the step, so the comparison covers the events of this step alone.
            r.fired.clear();
            rt->step(obj, c.steps[i]);
            EXPECT_EQ(r.fired, c.fired[i]) << c.what << ", step " << i;
            EXPECT_EQ(obj.time, c.times[i]) << c.what << ", step " << i;
        }
    }
}

TEST(FEScriptStep, ChainFinishesTheOldScriptThenRunsTheNewOne) {
    // The first script has the loop flag and a chain as well; the chain must win, or the time
    // would wrap to 30 in the old script.
    auto rt = withScripts(Json::array({rampScript(FEMsg::initScript, 500, 1, gameEvents({400, 500}), 77u),
                                       rampScript(77, 100, 0, gameEvents({0, 20, 30, 40}))}));
    Recorder r;
    FEObj& obj = *rt->all[0];
    std::vector<float> seen;
    // Slot 7 is sampled while each event fires, so `seen[i]` is the track value at the moment of
    // `fired[i]`.
    rt->onGameMessage = [&](uint32_t id, FEObj* from) {
        r.fired.push_back(int(id) - 1000);
        seen.push_back(from->data[7]);
    };
    // 350 lies before both events of the old script; clearing afterwards keeps the indexes below
    // tied to the step across the end.
    rt->step(obj, 350);
    r.fired.clear();
    seen.clear();
    rt->step(obj, 180);  // 530: 30 past the end
    // The old script fires what it has left, then the new one runs the remaining 30. Its event at
    // 30 sits on the end of that stretch and waits for the next step, while 0 and 20 lie inside
    // it.
    EXPECT_EQ(r.fired, (std::vector<int>{400, 500, 0, 20}));
    // Entry 2 belongs to the new script's event at 0. Slot 7 still holds 500 there, so the old
    // tracks were written at their full length before the switch.
    EXPECT_EQ(seen[2], 500) << "the old script's final values before the new one starts";
    EXPECT_EQ(obj.script->id, 77u);
    EXPECT_EQ(obj.time, 30);
    EXPECT_EQ(obj.data[7], 30) << "evaluated at 30 in the new script";

    // A chain naming no script of the object: the play mode (loop) applies.
    auto lone = withScripts(Json::array({rampScript(FEMsg::initScript, 500, 1, Json::array(), 99u)}));
    // Script 99 does not exist, so 520 wraps by the length of 500 to 20.
    lone->step(*lone->all[0], 520);
    EXPECT_EQ(lone->all[0]->time, 20);
}

TEST(FEScriptEvents, RouteByAddressAndMoveTheButton) {
    const Json button{{"guid", 2}, {"nameHash", 2}, {"type", 1}, {"flags", 0}, {"resIndex", -1},
                      {"data", std::vector<float>(21, 0.0f)}, {"scripts", Json::array()}, {"responses", Json::array()}};
    // The events lie 10 apart so that each step below passes exactly one of them. A button event
    // is turned into a change of the current button; the other two ids must reach the queue with
    // id and target unchanged.
    Json events = Json::array({{{"id", FEMsg::buttonEvent}, {"target", 2}, {"t", 10}},
                               {{"id", 5}, {"target", FEMsg::toNobodyA}, {"t", 20}},
                               {{"id", 6}, {"target", 2}, {"t", 30}},
                               {{"id", FEMsg::buttonEvent}, {"target", 0}, {"t", 40}},
                               {{"id", FEMsg::buttonEvent}, {"target", 99}, {"t", 50}}});
    auto rt = withScripts(Json::array({rampScript(FEMsg::initScript, 500, 0, events)}), Json::array({button}));
    FEObj& obj = *rt->all[0];
    FEObj* b = rt->byGuid.at(2);
    // step only queues these messages and does not deliver them. Reading empties the queue, so
    // each comparison sees just what was added since the last one.
    const auto queued = [&] {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const FEMessage& m : rt->queue) out.emplace_back(m.id, m.target);
        rt->queue.clear();
        return out;
    };
    // Steps from 0 to 15 and passes the event at 10: object 2 becomes the current button and is
    // sent a focus message.
    rt->step(obj, 15);
    EXPECT_EQ(rt->currentButton, b);
    EXPECT_EQ(queued(), (std::vector<std::pair<uint32_t, uint32_t>>{{FEMsg::focus, 2}}));
    // To 25 and then to 35, past the events at 20 and 30; both messages are read together, in the
    // order they fired.
    rt->step(obj, 10);
    rt->step(obj, 10);
    EXPECT_EQ(queued(), (std::vector<std::pair<uint32_t, uint32_t>>{{5, FEMsg::toNobodyA}, {6, 2}}));
    // Target 0 clears the current button, and the object that loses it is told with an unfocus
    // message.
    rt->step(obj, 10);
    EXPECT_EQ(rt->currentButton, nullptr);
    EXPECT_EQ(queued(), (std::vector<std::pair<uint32_t, uint32_t>>{{FEMsg::unfocus, 2}}));
    // Guid 99 finds no object, so the button stays null and nothing is queued.
    rt->step(obj, 10);
    EXPECT_EQ(rt->currentButton, nullptr) << "no object has that guid";
    EXPECT_TRUE(queued().empty());
}

TEST(FEScriptSwitch, KeepsTheTimeOnlyForTheRunningScriptAndFreesLockedSlots) {
    auto rt = withScripts(Json::array({rampScript(FEMsg::initScript, 500, 0, Json::array()),
                                       rampScript(5, 500, 0, Json::array())}));
    FEObj& obj = *rt->all[0];
    rt->step(obj, 200);
    // Setting the position from code writes slot 7 and locks it, so the track that also writes
    // slot 7 leaves it alone from here on.
    obj.pos({9, 9, 9});
    rt->step(obj, 100);
    EXPECT_EQ(obj.data[7], 9) << "locked through evaluation";
    // With false as last argument, naming the script that already runs keeps its time of 300. The
    // locks are dropped and the tracks evaluated at once, so slot 7 goes from 9 to 300 without a
    // further step.
    rt->setScript(&obj, FEMsg::initScript, false);
    EXPECT_EQ(obj.time, 300);
    EXPECT_EQ(obj.data[7], 300);
    EXPECT_TRUE(obj.locked.empty());
    // True starts the same script again from 0.
    rt->setScript(&obj, FEMsg::initScript, true);
    EXPECT_EQ(obj.time, 0);
    rt->step(obj, 100);
    // False keeps the time only for the running script; a change to another one begins at 0
    // although 100 had passed.
    rt->setScript(&obj, 5, false);
    EXPECT_EQ(obj.script->id, 5u);
    EXPECT_EQ(obj.time, 0);
    // Neither an unknown id nor a null object may disturb the running script, even when a restart
    // is asked for.
    rt->setScript(&obj, 1234, true);
    rt->setScript(nullptr, 5, true);
    EXPECT_EQ(obj.script->id, 5u) << "an unknown id changes nothing";
}

TEST(FEScriptFrame, AgesStepsThenDeliversInTheSameFrame) {
    // The event's message starts script 8 through the object's own response.
    const Json events = Json::array({{{"id", 7}, {"target", 1}, {"t", 0}}});
    auto rt = withScripts(Json::array({rampScript(FEMsg::initScript, 500, 0, events), rampScript(8, 500, 0, Json::array())}),
                          Json::array(), Json::array({{{"msg", 7}, {"responses", Json::array({{{"id", 0}, {"param", 8}}})}}}));
    // One call has to do all of it: add 40 to the age, step script 1's event out, deliver message
    // 7 and carry out the response that starts script 8.
    rt->advance(40);
    EXPECT_EQ(rt->age, 40);
    EXPECT_EQ(rt->all[0]->script->id, 8u);
    // Delivery comes after stepping, so the new script has not used any of the 40 yet.
    EXPECT_EQ(rt->all[0]->time, 0);
}

TEST(FEInterpTrack, FollowsTheKeysByInterpolationAndTimeMode) {
    const auto track = [](int64_t param, int64_t interp, int64_t action, std::vector<FEJKey> keys, int64_t size = 4,
                          int64_t offset = 0) {
        FEJTrack t;
        // The length of 1000 matters only to the looping modes, where it sets the point at which
        // the time wraps or turns.
        t.param = param, t.interp = interp, t.action = action, t.size = size, t.offset = offset, t.length = 1000;
        t.keys = std::move(keys);
        return t;
    };
    // The base comes first in the key list and is added to what the timed keys give: at 50,
    // halfway from 0 to 50, the result is 10 + 25 = 35.
    const FEJKey base{0, {10}}, k0{0, {0}}, k1{100, {50}};
    // Whole numbers are rounded before the base is added: 127.5 gives 128 with param 1, while −1.5
    // gives −1 with param 6. The loop runs from the key at 800 over the end to the one at 200, a
    // gap of 400; time 100 is 300 into it, so 100 × 300 / 400 = 75. Back and forth turns 1300 into
    // 2000 − 1300 = 700.
    const struct {
        const char* what;
        FEJTrack track;
        int64_t time;
        float wanted;
    } cases[] = {
        {"linear before the first key takes it, base added", track(0, 1, 0, {base, k0, k1}), -20, 10},
        {"linear 3 is linear", track(0, 3, 0, {base, k0, k1}), 50, 35},
        {"step on a key takes it", track(0, 0, 0, {base, k0, k1}), 100, 50},
        {"step before time 0 writes the base", track(0, 0, 0, {base, k0, k1}), -20, 10},
        {"step with only the base", track(0, 0, 0, {base}), 300, 10},
        {"whole numbers round half up", track(1, 1, 0, {{0, {7}}, {0, {0}}, {100, {255}}}), 50, 7 + 128},
        {"whole numbers toward zero", track(6, 1, 0, {{0, {7}}, {0, {0}}, {100, {-3}}}), 50, 7 - 1},
        {"looping across the gap", track(0, 1, 1, {{0, {0}}, {200, {100}}, {800, {0}}}), 100, 75},
        {"back and forth past the length", track(0, 1, 2, {{0, {0}}, {0, {0}}, {1000, {1000}}}), 1300, 700},
    };
    for (const auto& c : cases) {
        // The slots start at −1, a value no case expects, so a track that writes nothing shows up
        // as a failure.
        std::vector<float> slots(4, -1.0f);
        FEInterp::track(c.track, c.time, slots);
        EXPECT_FLOAT_EQ(slots[0], c.wanted) << c.what;
    }

    // Size 12 at offset 7 writes 7–9; size 2 nothing.
    std::vector<float> slots(21, -1.0f);
    // The size counts bytes: 12 are three floats, so the fourth number of each key is dropped and
    // slots 6 and 10 keep their −1.
    FEInterp::track(track(0, 1, 0, {{0, {1, 2, 3, 4}}, {0, {0, 0, 0, 0}}}, 12, 7), 0, slots);
    EXPECT_EQ(std::vector<float>(slots.begin() + 6, slots.begin() + 11), (std::vector<float>{-1, 1, 2, 3, -1}));
    // Two bytes do not hold a float, so slot 0 must stay as it was.
    FEInterp::track(track(0, 1, 0, {{0, {5}}, {0, {0}}}, 2, 0), 0, slots);
    EXPECT_EQ(slots[0], -1);
}

TEST(FEInterpTrack, RotationsSlerpTheShortWayThenTurnByTheBase) {
    // h is the sine and cosine of 45°, so (0, 0, h, h) in the order x, y, z, w is a turn of 90°
    // about z.
    const float h = std::sqrt(0.5f);
    const auto rotation = [](std::vector<FEJKey> keys) {
        FEJTrack t;
        // Param 5 with 16 bytes is a quaternion in slots 10 to 13, so z is read from slot 12 and w
        // from slot 13.
        t.param = 5, t.interp = 1, t.size = 16, t.offset = 10, t.length = 100, t.keys = std::move(keys);
        return t;
    };
    std::vector<float> slots(21, 0.0f);
    // Identity base: the timed key's quaternion as it is.
    FEInterp::track(rotation({{0, {0, 0, 0, 1}}, {0, {0, 0, h, h}}}), 50, slots);
    EXPECT_NEAR(slots[12], h, 1e-6f);
    EXPECT_NEAR(slots[13], h, 1e-6f);
    // Keys in opposite hemispheres (identity and −(90° about z)): halfway is 45° about z.
    FEInterp::track(rotation({{0, {0, 0, 0, 1}}, {0, {0, 0, 0, 1}}, {100, {0, 0, -h, -h}}}), 50, slots);
    // A quaternion holds half the angle: 45° about z has sin and cos of 22.5°, which is π / 8.
    const float s = std::sin(3.14159265f / 8), c = std::cos(3.14159265f / 8);
    // A quaternion and its negative are the same rotation, so only the sizes are compared here and
    // the signs relative to each other below.
    EXPECT_NEAR(std::fabs(slots[12]), s, 1e-5f);
    EXPECT_NEAR(std::fabs(slots[13]), c, 1e-5f);
    // Interpolating without flipping one key would go the long way round and give z and w opposite
    // signs.
    EXPECT_GT(slots[12] * slots[13], 0) << "the short way round";
    // The base turns the result: 90° about z after 90° about z is 180°.
    FEInterp::track(rotation({{0, {0, 0, h, h}}, {0, {0, 0, h, h}}}), 0, slots);
    // A turn of 180° about z has z = ±1 and w = 0.
    EXPECT_NEAR(std::fabs(slots[12]), 1, 1e-6f);
    EXPECT_NEAR(slots[13], 0, 1e-6f);
}

}  // namespace fescript
}  // namespace sorvanne::test
