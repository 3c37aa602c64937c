#pragma once

// Draws the breakable props inside the scene pass, standing or flying: one instanced draw per
// model and draw range, with the world's own fragment stages so props are lit, fogged and cut out
// like the world around them. Models load in the background the first time a prop shows.

#include "render/InstancedModels.h"
#include "render/Renderer.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/Dispatch.h"

namespace sorvanne {

class GameData;
class GPUMesh;
class Smackable;
class SmackableField;

class SmackableRenderer : public RenderOverlay {
public:
    static constexpr int kRingSize = InstancedModels::kRingSize;
    static constexpr int kMaxInstances = 4096;
    static constexpr float kRadius = 260;

    // Throws Error when a shader, pipeline, sampler or ring buffer cannot be made. The output format
    // is accepted for symmetry with the other overlays: the props draw into the scene's HDR target.
    // Everything passed in must outlive the renderer.
    SmackableRenderer(platform::gpu::Device& device, const GameData& data, TextureCache& textures,
                      SmackableField& field, platform::gpu::PixelFormat outputFormat);
    ~SmackableRenderer() override;

    void encodeOpaque(platform::gpu::RenderEncoder& encoder, const SceneFrame& frame) override;
    void encodeTransparent(platform::gpu::RenderEncoder& encoder, const SceneFrame& frame) override;
    int drawCalls() const override { return drawCalls_; }

    // Takes a free ring entry and fills it for the view: culling, grouping by model and the
    // matrices of the models that are ready. The entry stays reserved until the returned flag is
    // cleared (releaseOnCompletion); null when no entry is free and no new one can be made.
    std::shared_ptr<std::atomic<bool>> prepare(const SceneFrame& frame);

    // The model's mesh once loaded; the first call queues the load, and a model that failed to load
    // stays unavailable for good. Never waits.
    std::shared_ptr<GPUMesh> mesh(const std::string& name);
    bool failed(const std::string& name) const;
    // Blocks until no load is in flight or `seconds` have passed; true when none is.
    bool waitForLoads(double seconds);

    const std::vector<InstancedModels::Batch>& batches() const { return models_.batches(); }
    int drawnObjects() const { return models_.instanceCount(); }
    int ringIndex() const { return models_.ringIndex(); }
    const InstancedModels::RingEntry& currentEntry() const { return models_.currentEntry(); }
    size_t ringSize() const { return models_.ringSize(); }

private:
    void draw(platform::gpu::RenderEncoder& encoder, InstancedModels::Pass pass);
    void load(const std::string& name);

    platform::gpu::Device& device_;
    const GameData& data_;
    TextureCache& textures_;
    SmackableField& field_;
    InstancedModels models_;
    int drawCalls_ = 0;

    // Reused every view so grouping allocates nothing once warm.
    struct Group {
        std::string_view name;
        std::vector<const Smackable*> props;
    };
    std::vector<Smackable*> visible_;
    std::vector<Group> groups_;
    size_t groupCount_ = 0;
    std::unordered_map<std::string_view, size_t> groupOf_;

    mutable std::mutex lock_;
    std::condition_variable settled_;
    std::unordered_map<std::string, std::shared_ptr<GPUMesh>> meshes_;
    std::unordered_set<std::string> loading_;
    std::unordered_set<std::string> failed_;
    // Last, so it is destroyed first and its running loads finish while the rest still exists.
    platform::DispatchQueue queue_{"sorvanne.smackables", 4};
};

}  // namespace sorvanne
