#pragma once

#include "frontend/FEJPackage.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace sorvanne {

class FEAssets;

// Message ids and addresses with a fixed role in every package.
namespace FEMsg {
inline constexpr uint32_t initScript = 0x001744B3, unfocus = 0x55D1E635, focus = 0xABC08912, buttonEvent = 0x1B3909AA;
inline constexpr uint32_t toPackage = 0, toPackageAndTargets = 0xFFFFFFFC, toPackageOnlyA = 0xFFFFFFFD,
                          toPackageOnlyB = 0xFFFFFFFE, toNobodyA = 0xFFFFFFFA, toNobodyB = 0xFFFFFFFB,
                          toGame = 0xFFFFFFFF;
}  // namespace FEMsg

// One object of a running package.
class FEObj {
public:
    const FEJObject* def = nullptr;
    int index = 0;
    std::vector<float> data;
    uint32_t flags = 0;
    uint32_t handle = 0;
    std::vector<uint32_t> multiTex;
    std::optional<uint32_t> label;
    std::optional<std::string> text;
    const FEJScript* script = nullptr;
    int64_t time = 0;
    std::vector<FEObj*> children;
    FEObj* parent = nullptr;
    std::set<int> locked;

    // Setters write their slots and lock them against the script's tracks; an object without
    // those slots is left alone.
    void pos(glm::vec3 v) { write(7, {v.x, v.y, v.z}); }
    void size(glm::vec3 v) { write(14, {v.x, v.y, v.z}); }
    void pivotRot(glm::vec3 v) { write(33, {v.x, v.y, v.z}); }
    void setRotationZ(float degrees);
    // 0xAARRGGBB: slots 0–3 take blue, green, red, alpha.
    void setColor(uint32_t color);

    // Slots 10–13 as x, y, z, w; identity when the object lacks them.
    glm::quat rot() const;
    // Red, green, blue, alpha from slots 2, 1, 0, 3, 0–255; zero when the object lacks them.
    glm::vec4 color() const;

    const FEJScript* findScript(uint32_t id) const;

private:
    void write(int first, std::initializer_list<float> values);
};

struct FEMessage {
    uint32_t id = 0;
    std::weak_ptr<FEObj> from;
    uint32_t target = 0;
};

// A package running as an object tree with its message queue.
class FEPackageRT {
public:
    // None when the store has no such package (the store says why).
    static std::unique_ptr<FEPackageRT> make(const std::string& name, FEAssets& assets);
    explicit FEPackageRT(std::shared_ptr<const FEJPackage> def, FEAssets* assets = nullptr);

    std::shared_ptr<const FEJPackage> def;
    std::string name;
    FEAssets* assets = nullptr;
    std::vector<FEObj*> roots;
    std::vector<std::shared_ptr<FEObj>> all;
    std::unordered_map<uint32_t, FEObj*> byGuid;
    std::deque<FEMessage> queue;
    std::function<void(uint32_t, FEObj*)> onGameMessage;
    FEObj* currentButton = nullptr;
    bool visible = true;
    bool stretch = false;
    int64_t age = 0;

    // Messages one processMessages call delivers at most; the rest wait for the next call.
    static constexpr int kMessagesPerCall = 512;
    // Objects a package runs; its definition keeps no more. Those past it are left out, told.
    static constexpr size_t kMaxObjects = FEJPackage::kMaxObjects;

    FEObj* find(uint32_t nameHash) const;
    std::vector<FEObj*> findAll(uint32_t nameHash) const;
    void setVisible(FEObj* obj, bool visible);
    void setCurrentButton(FEObj* obj, bool messages);
    void post(uint32_t id, uint32_t target, FEObj* from = nullptr);
    void processMessages();
    // The current script's tracks at `at` (the object's own time when none), locked slots kept.
    void evaluate(FEObj& obj, std::optional<int64_t> at = std::nullopt);
    // Advances the object's script by `ms`: the end chains, loops, turns back or holds; the events
    // passed fire; the object is evaluated at its new time.
    void step(FEObj& obj, int64_t ms);
    // Switches to one of the object's scripts (nothing when it has none with that id); the time
    // runs on only when it is the running script and `restart` is false. Code-set slots are freed.
    void setScript(FEObj* obj, uint32_t id, bool restart);
    // The owner's frame: age, every object stepped in package order, then the queue.
    void advance(int64_t ms);

private:
    void run(const FEJResponse& response, FEObj* obj);
    void runFirst(const std::vector<FEJResponse>& responses, uint32_t msg, FEObj* obj);
    void moveFocus(FEObj* to);
    void startScript(FEObj& obj, const FEJScript& script);
    // Fires the script's events with times in [from, to), or [from, to] when `to` is its end.
    void issueEvents(FEObj& obj, const FEJScript& script, int64_t from, int64_t to);
    std::shared_ptr<FEObj> owning(FEObj* obj) const;
};

namespace FEInterp {
// Writes one track's values at `time` (milliseconds) into the slots; a track that does not fit
// the slots, or whose keys are unusable, writes nothing.
void track(const FEJTrack& track, int64_t time, std::vector<float>& slots);
}  // namespace FEInterp

}  // namespace sorvanne
