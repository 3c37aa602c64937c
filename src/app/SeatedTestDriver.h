#pragma once

namespace sorvanne {

class AITestDriver;
class Engine;

// While it lives, the driver is the engine's test driver and its car is drawn among the AI's. The
// engine may outlive the driver: once this goes it sees neither.
class SeatedTestDriver {
public:
    SeatedTestDriver(Engine& engine, const AITestDriver& driver);
    ~SeatedTestDriver();
    SeatedTestDriver(const SeatedTestDriver&) = delete;
    SeatedTestDriver& operator=(const SeatedTestDriver&) = delete;

private:
    Engine& engine_;
};

}  // namespace sorvanne
