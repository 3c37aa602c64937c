/*
 * Builds small front end packages as JSON, decodes their text with FEJPackage, and checks how the
 * runtime links objects, runs scripts and routes messages. The helpers make objects and response
 * steps, and build() turns them into a running package. Messages wait in a queue from post() until
 * processMessages(), so a test posts, processes, then compares what reached onGameMessage or
 * changed on the objects. The last two tests go below the messages, to the object setters and to
 * single tracks writing into a plain vector. Order is part of many expected results, because
 * package order decides roots, lookups and children.
 */
#include "frontend/FERuntime.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace sorvanne::test {
namespace feruntime {

using Json = nlohmann::json;

// Script ids for the branch cases. They must differ, since an if step compares its param with the
// id of the running script.
constexpr uint32_t kA = 0xA, kB = 0xB, kC = 0xC;

// The 21 zeroed slots reach past colour, position, rotation and size but stop short of the pivot
// rotation, which needs 36. Groups are made by passing type 5.
Json object(uint32_t guid, uint32_t nameHash = 1, int type = 1) {
    // Empty lists are spelled Json::array() because empty braces would give a JSON null.
    return {{"guid", guid},   {"nameHash", nameHash}, {"type", type},
            {"flags", 0},     {"resIndex", -1},       {"data", std::vector<float>(21, 0.0f)},
            {"scripts", Json::array()}, {"responses", Json::array()}};
}

// Takes the object by value, so the caller's copy stays as it was. A key already there, such as
// "data", is replaced; a new one, such as "parent", is added.
Json with(Json j, const char* key, Json value) {
    j[key] = std::move(value);
    return j;
}

// What param means depends on the step id: a script id for 0, 768 and 769, the number reported to
// the game for 2, the guid to focus for 256.
Json step(uint32_t id, uint32_t param = 0, uint32_t target = 0) { return {{"id", id}, {"param", param}, {"target", target}}; }

// Goes through dump() and decode() instead of filling the structs, so the JSON keys used here must
// be the ones the decoder reads.
std::unique_ptr<FEPackageRT> build(const Json& objects, Json responses = Json::array(), Json targets = Json::array()) {
    const Json package{{"name", "Prueba"}, {"resources", Json::array()}, {"objects", objects},
                       {"responses", responses}, {"targets", targets}, {"buttons", 0}};
    // The runtime shares ownership of the const definition, so each object's def stays valid after
    // this function returns.
    return std::make_unique<FEPackageRT>(std::make_shared<const FEJPackage>(FEJPackage::decode(package.dump(), "Prueba.json")));
}

// Keeps order and repeats, so comparing its result checks the sequence as well as the membership.
std::vector<uint32_t> guids(const std::vector<FEObj*>& objects) {
    std::vector<uint32_t> out;
    for (const FEObj* o : objects) out.push_back(o->def->guid);
    return out;
}

// Links are taken in package order, and one that would close a loop is refused. Object 5 gets 6 as
// its parent; 6 then asks for 5 and stays a root, as does 7, which names itself. Those two are the
// 2 in the warning. Object 2, whose parent does not exist, becomes a root without being counted.
TEST(FEPackageRuntime, LinksParentsInPackageOrderWhereverTheyStand) {
    Json objects = Json::array();
    objects.push_back(with(object(1), "parent", 3));  // child before its parent
    objects.push_back(with(object(2), "parent", 99));  // no such parent
    objects.push_back(object(3, 1, 5));
    objects.push_back(with(object(4), "parent", 3));
    objects.push_back(with(object(5), "parent", 6));  // 5 and 6 name each other
    objects.push_back(with(object(6), "parent", 5));
    objects.push_back(with(object(7), "parent", 7));  // its own parent
    // Capture has to start before build(), because the warning is written while the package is
    // being constructed.
    testing::internal::CaptureStderr();
    const auto rt = build(objects);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Pelm: Prueba: 2 objetos cierran un ciclo de padres; quedan en la raíz\n");

    // Roots keep package order, and so do the children of 3, although child 1 stands before its
    // parent and 4 after it.
    EXPECT_EQ(guids(rt->roots), (std::vector<uint32_t>{2, 3, 6, 7}));
    EXPECT_EQ(guids(rt->byGuid.at(3)->children), (std::vector<uint32_t>{1, 4}));
    EXPECT_EQ(rt->byGuid.at(1)->parent, rt->byGuid.at(3));
    EXPECT_EQ(rt->byGuid.at(5)->parent, rt->byGuid.at(6));
    EXPECT_EQ(rt->byGuid.at(6)->parent, nullptr);
    rt->setVisible(rt->byGuid.at(3), false);  // must end even where the data had loops
}

// The two lookups settle duplicates in opposite ways: by guid the last object wins, by name hash
// the first. Both objects stay in all, so findAll() returns the pair in package order.
TEST(FEPackageRuntime, DuplicateGuidsAndNamesFollowPackageOrder) {
    const auto rt = build(Json::array({object(1, 50), object(2, 60), object(1, 50)}));
    EXPECT_EQ(rt->all.size(), 3u);
    EXPECT_EQ(rt->byGuid.at(1), rt->all[2].get()) << "the later object wins the guid";
    EXPECT_EQ(rt->find(50), rt->all[0].get());
    EXPECT_EQ(rt->findAll(50), (std::vector<FEObj*>{rt->all[0].get(), rt->all[2].get()}));
    EXPECT_EQ(rt->find(70), nullptr);
}

// Bit 0x1 means hidden now, and 0x8 hidden for good. Two separate trees are built: 1 > 2 > 3
// starts with 0x8 on its root, while 4 > {5, 6 > 7} starts visible.
TEST(FEPackageRuntime, HiddenForGoodReachesDescendantsAndSurvivesShowing) {
    Json objects = Json::array();
    objects.push_back(with(object(1, 1, 5), "flags", 0x8));
    objects.push_back(with(object(2, 1, 5), "parent", 1));
    objects.push_back(with(object(3), "parent", 2));
    objects.push_back(object(4, 1, 5));
    objects.push_back(with(object(5), "parent", 4));
    objects.push_back(with(object(6, 1, 5), "parent", 4));
    objects.push_back(with(object(7), "parent", 6));
    const auto rt = build(objects);
    // Only object 1 carries 0x8 in its data. Building the package must hand it down through group
    // 2 to object 3 and set 0x1 along with it.
    for (uint32_t g : {1, 2, 3}) EXPECT_EQ(rt->byGuid.at(g)->flags & 0x9, 0x9u) << g;

    // Showing the root must not clear 0x1 on anything marked 0x8, or objects meant to stay hidden
    // would appear.
    rt->setVisible(rt->byGuid.at(1), true);
    for (uint32_t g : {1, 2, 3}) EXPECT_TRUE(rt->byGuid.at(g)->flags & 0x1) << g;

    rt->setVisible(rt->byGuid.at(4), false);
    for (uint32_t g : {4, 5, 6, 7}) EXPECT_TRUE(rt->byGuid.at(g)->flags & 0x1) << "group hides all below: " << g;
    rt->setVisible(rt->byGuid.at(4), true);
    for (uint32_t g : {4, 5, 6, 7}) EXPECT_FALSE(rt->byGuid.at(g)->flags & 0x1) << g;
    rt->setVisible(rt->byGuid.at(5), false);
    rt->setVisible(rt->byGuid.at(5), true);
    // A null object is accepted, so a caller may pass on the result of a failed find().
    rt->setVisible(nullptr, false);
}

// The limit counts messages taken from the queue, answered or not. Of 600 posted, the first call
// takes 512 and leaves 88; the second takes those 88, of which 87 are answered, so seen ends at
// 512 + 87 = 599.
TEST(FEPackageRuntime, DeliversAtMostFiveHundredTwelveMessagesPerCall) {
    Json obj = object(9);
    obj["responses"] = Json::array({{{"msg", 1}, {"responses", Json::array({step(2, 0)})}}});
    const auto rt = build(Json::array({obj}));
    std::vector<uint32_t> seen;
    rt->onGameMessage = [&](uint32_t id, FEObj*) { seen.push_back(id); };
    for (uint32_t i = 0; i < 600; ++i) rt->post(1, 9);
    rt->queue.back().id = 2;  // unanswered: dropped when its turn comes
    rt->processMessages();
    EXPECT_EQ(seen.size(), 512u);
    EXPECT_EQ(rt->queue.size(), 88u);
    rt->processMessages();
    EXPECT_EQ(seen.size(), 599u);
    EXPECT_TRUE(rt->queue.empty());
}

// Going over the limit is not an error: the runtime keeps the first kMaxObjects and drops the rest
// before linking them.
TEST(FEPackageRuntime, APackageOfMoreObjectsThanAFrameAffordsRunsTheFirstAndSaysSo) {
    Json objects = Json::array();
    const uint32_t count = uint32_t(FEPackageRT::kMaxObjects) + 100;
    // Guids run from 1 in package order, so the last object kept has guid kMaxObjects. Every
    // object but the first hangs from guid 1, which therefore ends with kMaxObjects - 1 children.
    for (uint32_t guid = 1; guid <= count; ++guid) objects.push_back(with(object(guid), "parent", guid == 1 ? 0 : 1));
    // A name of its own each run: a package's name is told once a process.
    static int runs = 0;
    const std::string name = "Enorme" + std::to_string(++runs);
    const Json package{{"name", name}, {"resources", Json::array()}, {"objects", objects},
                       {"responses", Json::array()}, {"targets", Json::array()}, {"buttons", 0}};
    const auto def = std::make_shared<const FEJPackage>(FEJPackage::decode(package.dump(), name + ".json"));
    testing::internal::CaptureStderr();
    // Two runtimes from one definition, both inside the capture, show that the second one does not
    // repeat the warning.
    const FEPackageRT first(def), again(def);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Pelm: " + name + ": " + std::to_string(count) +
                  " objetos, más de los " + std::to_string(FEPackageRT::kMaxObjects) +
                  " que caben en un fotograma; se usan los primeros\n")
        << "told once";
    ASSERT_EQ(first.all.size(), FEPackageRT::kMaxObjects);
    EXPECT_EQ(first.all.back()->def->guid, FEPackageRT::kMaxObjects);
    EXPECT_EQ(first.byGuid.count(count), 0u);
    EXPECT_EQ(first.byGuid.at(1)->children.size(), FEPackageRT::kMaxObjects - 1);
}

// Step 768 opens a block that runs if the object's current script has the id in param, and 769 one
// that runs if it does not. 1280 is the else and 1281 the end. The list is flat, so skipping a
// failed block has to count nested ifs: with kC running, the outer 768 fails and the inner 1281
// must be passed over to reach the outer 1280, giving {Y}.
TEST(FEPackageRuntime, RunsNestedIfElseLists) {
    // Steps 2 report their param to the game, so the list of calls is what ran.
    const uint32_t X = 100, Y = 101, Z = 102;
    const struct {
        const char* what;
        Json steps;
        // Without an object there is no running script, so 768 fails for any id and 769 holds.
        std::optional<uint32_t> running;  // none: a package response, without an object
        std::vector<uint32_t> ran;
    } cases[] = {
        {"if taken", {step(768, kA), step(2, X), step(1280), step(2, Y), step(1281), step(2, Z)}, kA, {X, Z}},
        {"else taken", {step(768, kA), step(2, X), step(1280), step(2, Y), step(1281), step(2, Z)}, kB, {Y, Z}},
        {"package: no object", {step(768, kA), step(2, X), step(1280), step(2, Y), step(1281), step(2, Z)}, std::nullopt, {Y, Z}},
        {"nested, outer fails", {step(768, kA), step(769, kB), step(2, X), step(1281), step(1280), step(2, Y), step(1281)}, kC, {Y}},
        {"nested, both hold", {step(768, kA), step(769, kB), step(2, X), step(1281), step(1280), step(2, Y), step(1281)}, kA, {X}},
        {"if not, package goes on", {step(769, kA), step(2, X), step(1281)}, std::nullopt, {X}},
        {"if not, running it", {step(769, kA), step(2, X), step(1281), step(2, Z)}, kA, {Z}},
        {"no end: finished", {step(768, kB), step(2, X)}, kA, {}},
    };
    for (const auto& c : cases) {
        Json obj = object(5);
        obj["scripts"] = Json::array();
        for (uint32_t id : {kA, kB, kC})
            obj["scripts"].push_back({{"id", id}, {"length", 10}, {"flags", 0}, {"tracks", Json::array()}, {"events", Json::array()}});
        Json responses = Json::array({{{"msg", 7}, {"responses", c.steps}}});
        // The same steps go either to the object or to the package, never both, so each call
        // recorded comes from one list.
        const bool package = !c.running;
        if (!package) obj["responses"] = responses;
        const auto rt = build(Json::array({obj}), package ? responses : Json::array());
        // Set by hand after building, because a package without an INIT script would start on the
        // first one, kA.
        if (c.running) rt->byGuid.at(5)->script = rt->byGuid.at(5)->findScript(*c.running);
        std::vector<uint32_t> ran;
        rt->onGameMessage = [&](uint32_t id, FEObj*) { ran.push_back(id); };
        // 0xFFFFFFFD addresses the package's own responses alone; 5 is the object's guid.
        rt->post(7, package ? 0xFFFFFFFD : 5);
        rt->processMessages();
        EXPECT_EQ(ran, c.ran) << c.what;
    }
}

// Address 0 runs the package's response first, then the objects in the order its targets entry
// lists them: 10 from the package, 12 from object 2, nothing for the missing 42, 11 from object 1.
TEST(FEPackageRuntime, RoutesMessagesByAddress) {
    Json a = object(1), b = object(2);
    a["responses"] = Json::array({{{"msg", 7}, {"responses", Json::array({step(2, 11)})}}});
    // Two responses to one message: the first is used, so 99 must not appear in any case.
    b["responses"] = Json::array({{{"msg", 7}, {"responses", Json::array({step(2, 12)})}},
                                  {{"msg", 7}, {"responses", Json::array({step(2, 99)})}}});
    // Message 7 also has two target entries. The second would run object 2 again if it were
    // followed, giving a further 12.
    const auto rt = build(Json::array({a, b}), Json::array({{{"msg", 7}, {"responses", Json::array({step(2, 10)})}}}),
                          Json::array({{{"msg", 7}, {"guids", {2, 42, 1}}}, {{"msg", 7}, {"guids", {2}}}}));
    std::vector<uint32_t> ran;
    rt->onGameMessage = [&](uint32_t id, FEObj*) { ran.push_back(id); };
    const struct {
        uint32_t target;
        std::vector<uint32_t> ran;
    } cases[] = {{0, {10, 12, 11}}, {0xFFFFFFFC, {10, 12, 11}}, {0xFFFFFFFD, {10}}, {0xFFFFFFFE, {10}},
                 {0xFFFFFFFA, {}},  {0xFFFFFFFB, {}},           {1, {11}},          {2, {12}}, {42, {}}};
    for (const auto& c : cases) {
        ran.clear();
        rt->post(7, c.target);
        rt->processMessages();
        EXPECT_EQ(ran, c.ran) << std::hex << c.target;
    }
}

// Address 0xFFFFFFFF hands a message straight to the game callback, with no response needed on any
// object.
TEST(FEPackageRuntime, GameMessagesCarryTheirSenderWhileItLives) {
    const auto rt = build(Json::array({object(1)}));
    std::vector<FEObj*> senders;
    rt->onGameMessage = [&](uint32_t, FEObj* from) { senders.push_back(from); };
    rt->post(3, 0xFFFFFFFF, rt->byGuid.at(1));
    {
        // The other package also has a guid 1. Its sender dies at the closing brace, before the
        // queue is processed, and must arrive as null rather than be mistaken for this package's
        // object 1.
        const auto other = build(Json::array({object(1)}));
        rt->post(3, 0xFFFFFFFF, other->byGuid.at(1));
    }
    rt->processMessages();
    EXPECT_EQ(senders, (std::vector<FEObj*>{rt->byGuid.at(1), nullptr}));
}

// In the log, 0x55D1E635 goes to the object losing focus and 0xABC08912 to the one gaining it, in
// that order.
TEST(FEPackageRuntime, FocusMovesPostUnfocusThenFocus) {
    Json objects = Json::array({object(1), object(2)});
    // Both objects echo both focus messages to the game, so the log shows who received each one.
    for (Json& o : objects)
        o["responses"] = Json::array({{{"msg", 0x55D1E635}, {"responses", Json::array({step(2, 0x55D1E635)})}},
                                      {{"msg", 0xABC08912}, {"responses", Json::array({step(2, 0xABC08912)})}}});
    // Message 20 moves the focus to guid 2 and message 21 clears it, 0 standing for no button.
    objects[0]["responses"].push_back({{"msg", 20}, {"responses", Json::array({step(256, 2)})}});
    objects[0]["responses"].push_back({{"msg", 21}, {"responses", Json::array({step(256, 0)})}});
    const auto rt = build(objects);
    std::vector<std::pair<uint32_t, uint32_t>> log;  // (message, receiver)
    rt->onGameMessage = [&](uint32_t id, FEObj* o) { log.emplace_back(id, o ? o->def->guid : 0); };
    FEObj* one = rt->byGuid.at(1);

    // With false the button becomes current silently. With true the messages go out even though it
    // is current already.
    rt->setCurrentButton(one, false);
    rt->processMessages();
    EXPECT_TRUE(log.empty());
    rt->setCurrentButton(one, true);
    rt->processMessages();
    EXPECT_EQ(log, (std::vector<std::pair<uint32_t, uint32_t>>{{0x55D1E635, 1}, {0xABC08912, 1}})) << "already current";

    log.clear();
    rt->post(20, 1);  // response step 256: focus to guid 2
    // One call is enough: the focus messages posted while message 20 runs are handled in the same
    // pass.
    rt->processMessages();
    EXPECT_EQ(rt->currentButton, rt->byGuid.at(2));
    EXPECT_EQ(log, (std::vector<std::pair<uint32_t, uint32_t>>{{0x55D1E635, 1}, {0xABC08912, 2}}));

    log.clear();
    rt->post(21, 1);
    rt->processMessages();
    EXPECT_EQ(rt->currentButton, nullptr);
    EXPECT_EQ(log, (std::vector<std::pair<uint32_t, uint32_t>>{{0x55D1E635, 2}}));
}

// A script whose one track writes slots 7–9 (the position) as base 0 plus 5, 6, 7.
Json positionScript(uint32_t id, float offset) {
    // size counts bytes and offset counts slots, so 12 bytes from 7 are the three floats in slots
    // 7 to 9. The first key is the base; the second is added to it.
    return {{"id", id},
            {"length", 100},
            {"flags", 0},
            {"tracks", Json::array({{{"param", 0}, {"size", 12}, {"interp", 1}, {"action", 0}, {"length", 100},
                                     {"offset", 7},
                                     {"keys", Json::array({{{"t", 0}, {"v", {0, 0, 0}}},
                                                           {{"t", 0}, {"v", {5 + offset, 6 + offset, 7 + offset}}}})}}})},
            {"events", Json::array()}};
}

// A setter locks the slots it writes, and evaluation skips locked slots until another script
// starts.
TEST(FEPackageRuntime, StartsTheInitScriptAndKeepsLockedSlotsThroughEvaluation) {
    Json first = object(1), init = object(2), none = object(3);
    first["scripts"] = Json::array({positionScript(50, 0), positionScript(60, 10)});
    // INIT stands second here, so it must be found by its id and not by its place in the list.
    init["scripts"] = Json::array({positionScript(60, 10), positionScript(0x001744B3, 0)});
    init["responses"] = Json::array({{{"msg", 1}, {"responses", Json::array({step(0, 60)})}}});
    // Three slots and no scripts: building must leave such data untouched.
    none["data"] = {1, 2, 3};
    const auto rt = build(Json::array({first, init, none}));
    FEObj& a = *rt->byGuid.at(1);
    FEObj& b = *rt->byGuid.at(2);
    EXPECT_EQ(a.script->id, 50u) << "no INIT: the first script";
    EXPECT_EQ(b.script->id, 0x001744B3u);
    EXPECT_EQ(std::vector<float>(b.data.begin() + 7, b.data.begin() + 10), (std::vector<float>{5, 6, 7}))
        << "evaluated at time 0 when built";
    EXPECT_EQ(rt->byGuid.at(3)->data, (std::vector<float>{1, 2, 3}));

    b.pos({-1, -2, -3});
    rt->evaluate(b);
    EXPECT_EQ(std::vector<float>(b.data.begin() + 7, b.data.begin() + 10), (std::vector<float>{-1, -2, -3}));
    EXPECT_EQ(b.locked, (std::set<int>{7, 8, 9}));

    rt->post(1, 2);  // start script 60: the tracks take the slots back
    rt->processMessages();
    EXPECT_EQ(b.script->id, 60u);
    EXPECT_TRUE(b.locked.empty());
    // Starting a script also evaluates it at once, with no call to evaluate() here: base 0 plus 5,
    // 6, 7 shifted by 10.
    EXPECT_EQ(std::vector<float>(b.data.begin() + 7, b.data.begin() + 10), (std::vector<float>{15, 16, 17}));
}

// A setter checks that all its slots exist before writing. If they don't, it changes no data and
// takes no lock.
TEST(FEObjSetters, WriteTheirSlotsOrNothingOnShortObjects) {
    const auto rt = build(Json::array({object(1), with(object(2), "data", {1, 2, 3}),
                                       with(object(3), "data", std::vector<float>(36, 0.0f))}));
    FEObj& full = *rt->byGuid.at(1);
    // The argument is packed as alpha, red, green, blue, but the slots hold blue, green, red,
    // alpha. color() turns them back to red first.
    full.setColor(0x80FF0000);
    EXPECT_EQ(std::vector<float>(full.data.begin(), full.data.begin() + 4), (std::vector<float>{0, 0, 255, 128}));
    EXPECT_EQ(full.color(), glm::vec4(255, 0, 0, 128));
    full.setRotationZ(90);
    // A quaternion holds the half angle: 90 degrees gives sine and cosine of pi/4, in slots 12 (z)
    // and 13 (w).
    EXPECT_FLOAT_EQ(full.data[12], std::sin(3.1415925f / 4));
    EXPECT_FLOAT_EQ(full.data[13], std::cos(3.1415925f / 4));
    EXPECT_FLOAT_EQ(full.rot().z, full.data[12]);
    full.size({2, 3, 4});
    EXPECT_EQ(full.data[16], 4);
    full.pivotRot({1, 1, 1});
    EXPECT_EQ(full.data.size(), 21u) << "35 slots or fewer: no pivot rotation";

    FEObj& shortObj = *rt->byGuid.at(2);
    shortObj.setColor(0xFFFFFFFF);
    shortObj.pos({1, 1, 1});
    shortObj.size({1, 1, 1});
    shortObj.setRotationZ(10);
    EXPECT_EQ(shortObj.data, (std::vector<float>{1, 2, 3}));
    EXPECT_TRUE(shortObj.locked.empty());
    // Getters on a short object fall back to zero colour and the identity rotation; GLM takes w
    // first.
    EXPECT_EQ(shortObj.color(), glm::vec4(0));
    EXPECT_EQ(shortObj.rot(), glm::quat(1, 0, 0, 0));

    FEObj& wide = *rt->byGuid.at(3);
    wide.pivotRot({7, 8, 9});
    EXPECT_EQ(wide.data[35], 9);
}

TEST(FEInterpTrack, WritesNothingOutsideTheSlotsOrWithUnusableKeys) {
    // Mind the argument order: size in bytes, offset in slots, then param and interp.
    const auto track = [](int64_t size, int64_t offset, int64_t param, int64_t interp, std::vector<FEJKey> keys) {
        FEJTrack t;
        t.size = size, t.offset = offset, t.param = param, t.interp = interp, t.length = 100, t.keys = std::move(keys);
        return t;
    };
    // The base is separate from the timed keys. At time 25 the linear result is 10 + (0 + 50 *
    // 0.25) = 22.5, and past the last key it holds at 10 + 50 = 60.
    const FEJKey base{0, {10}}, k0{0, {0}}, k1{100, {50}};
    // A track that does not fit is dropped whole: 8 bytes from slot 3 leave even slot 3 alone. An
    // offset of 2^62 would overflow if turned into bytes, so the bounds check must not multiply it
    // first.
    const struct {
        const char* what;
        FEJTrack track;
        int64_t time;
        std::vector<float> wanted;  // slots 0–3 after, starting from 1, 1, 1, 1
    } cases[] = {
        {"linear between keys", track(4, 1, 0, 1, {base, k0, k1}), 25, {1, 22.5f, 1, 1}},
        {"linear past the end", track(4, 1, 0, 1, {base, k0, k1}), 150, {1, 60, 1, 1}},
        {"step takes the earlier key", track(4, 1, 0, 0, {base, k0, k1}), 50, {1, 0, 1, 1}},
        {"reaches past the slots", track(8, 3, 0, 1, {base, k0, k1}), 25, {1, 1, 1, 1}},
        {"negative offset", track(4, -1, 0, 1, {base, k0, k1}), 25, {1, 1, 1, 1}},
        {"huge offset", track(4, int64_t(1) << 62, 0, 1, {base, k0, k1}), 25, {1, 1, 1, 1}},
        {"negative size", track(-4, 0, 0, 1, {base, k0, k1}), 25, {1, 1, 1, 1}},
        {"unknown interpolation", track(4, 0, 0, 2, {base, k0, k1}), 25, {1, 1, 1, 1}},
        {"rotation with short keys", track(16, 0, 5, 1, {base, k0, k1}), 25, {1, 1, 1, 1}},
        {"whole numbers beyond range", track(4, 0, 1, 1, {base, k0, {100, {3e38f}}}), 99, {1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        // Starting from 1 tells an untouched slot from one written with 0.
        std::vector<float> slots(4, 1.0f);
        FEInterp::track(c.track, c.time, slots);
        EXPECT_EQ(slots, c.wanted) << c.what;
    }
}

}  // namespace feruntime
}  // namespace sorvanne::test
