#pragma once

#include "audio/music/MusicSettings.h"
#include "audio/music/MusicWorld.h"

#include <string>

namespace sorvanne {

// Where the flow sends its requests: the music director, which passes flow events on to the
// pursuit track and owns the trace sink.
class MusicFlowDirector {
public:
    virtual ~MusicFlowDirector() = default;
    virtual void sendFlowEvent(int event) = 0;
    // Nothing when the director has no trace sink.
    virtual void trace(const std::string& line) = 0;
};

// The pursuit-intensity state machine: watches the world, asks the pursuit track for a section by
// a flow event and enters the section's state only when the music reports reaching it.
class MusicFlow {
public:
    enum class State { transition, waiting, neutral, lose, win, elude, terminal };
    static const char* name(State state);

    // Flow events, sent through the director.
    static constexpr int kStop = 9, kNeutral = 10, kLose = 11, kWin = 12, kElude = 13, kEndWin = 14, kEndBusted = 15,
                         kStart = 17, kInitSwap = 18;
    // The pursuit parts the flow knows, by index.
    static constexpr const char* kParts[] = {"ENDPAUSE_1", "LOSE", "ELUDE", "WIN", "NEUTRAL", "WIN_END", "LOSE_END", "ELUDE_END", "END_PAUSE_2"};
    // The Wayloom event id of a flow event; 0 without one.
    static int wayloomEvent(int event);
    // The flow event's name, or the number in decimal.
    static std::string eventName(int event);

    // One 1/30 s step.
    void update(const MusicWorld& world, const MusicSettings& settings);
    void newPart(int index);
    void setState(State state);
    void changeState(State state, const MusicWorld& world);
    void reset();

    MusicFlowDirector* system = nullptr;  // not owned
    State state = State::transition;
    bool startDelay = false;
    double timer = 0;
    double elapsed = 0;
    int busy = 0;
    float intensity = 0;
    float avgPlayerSpeed = 0;
    float avgPursuitDist = 0;
    int currentPart = -1;
    bool restrained = true;
    float topSpeed = 160;
    double boostTimer = -100;
    double now = 0;

private:
    void send(int event);
    void neutral(const MusicWorld& world);
    void lose(const MusicWorld& world);
    void win(const MusicWorld& world);
    void elude(const MusicWorld& world);
    void terminal();
};

}  // namespace sorvanne
