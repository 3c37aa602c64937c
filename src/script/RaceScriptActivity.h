#pragma once

// A race's mission script run as a script activity named by the race's identifier, without
// templates; the race's actions are the activity's game actions.

#include "race/RaceScript.h"
#include "script/ScriptActivity.h"

#include <memory>
#include <string>

namespace sorvanne {

class RaceScriptActivity final : public RaceScript {
public:
    // None when the library has no handler of `owner`.
    static std::unique_ptr<RaceScript> make(const std::string& owner, std::shared_ptr<const ScriptLibrary> lib,
                                            RaceScriptActions actions);
    RaceScriptActivity(const std::string& owner, std::shared_ptr<const ScriptLibrary> lib, RaceScriptActions actions);

    void enter(const std::string& state) override { activity_.enter(state); }
    void send(const std::string& message) override { activity_.send(message); }
    void update(float dt, std::optional<glm::vec3> playerPos) override { activity_.update(dt, playerPos); }
    std::string state() const override { return activity_.state; }
    ScriptActivity& activity() { return activity_; }

private:
    ScriptActivity activity_;
};

}  // namespace sorvanne
