#pragma once

// The flight benchmark's breakdown of a frame's GPU time: each pass of the renderer, and the
// floor the same views reach on this device with a trivial pipeline.

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace sorvanne {

namespace platform::gpu {
class CommandBuffer;
class Texture;
}  // namespace platform::gpu

class BaselineRenderer;
class Engine;

class FrameCost {
public:
    // Throws Error when the baseline's pipeline cannot be made.
    FrameCost(Engine& engine, std::shared_ptr<platform::gpu::Texture> target);
    ~FrameCost();

    // After each completed frame: keeps its pass times, then draws the engine's current view
    // with the baseline into a target of the same size and keeps that GPU time.
    void add(const platform::gpu::CommandBuffer& frame);
    // "Pasadas GPU med: …" and "Base …" lines; the ratio is the frame median over the baseline's.
    void print(double frameMedian) const;

private:
    Engine& engine_;
    std::shared_ptr<platform::gpu::Texture> target_;
    std::unique_ptr<BaselineRenderer> baseline_;
    // Per pass in frame order (a label repeated within a frame is a pass of its own): ms samples.
    std::vector<std::pair<std::string, std::vector<double>>> passes_;
    std::vector<double> baselineTimes_;
};

}  // namespace sorvanne
