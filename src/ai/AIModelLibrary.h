#pragma once

#include "ai/AIModel.h"
#include "platform/Dispatch.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace sorvanne {

// The AI world's car models, built in the background one task per name. A name goes from pending
// to ready or to failed and never back: a failed build is not tried again. The device, data and
// texture cache must outlive the library; destroying it waits for the builds that have started.
// Without a device and texture cache the models have no meshes (a headless simulation).
class AIModelLibrary {
public:
    AIModelLibrary(platform::gpu::Device* device, const GameData& data, TextureCache* textures);

    // Queues the build of every name not yet ready, pending or failed; returns at once.
    void preload(const std::vector<std::string>& names);
    // The built model; null while it is being built (the first call queues it) and for ever after
    // its build failed. Never waits.
    std::shared_ptr<const AIModel> model(const std::string& name);
    // Whether the name's build produced no model.
    bool failed(const std::string& name) const;
    // Blocks until no build is pending or `seconds` have passed; true when none is pending. Each
    // finished build, failed or not, wakes the wait at once.
    bool waitForBuilds(double seconds);
    // How many models are built and ready.
    int readyCount() const;

private:
    // The caller holds the lock.
    void request(const std::string& name);

    platform::gpu::Device* device_;
    const GameData& data_;
    TextureCache* textures_;

    mutable std::mutex lock_;
    std::condition_variable settled_;
    std::unordered_map<std::string, std::shared_ptr<const AIModel>> ready_;
    std::unordered_set<std::string> pending_;
    std::unordered_set<std::string> failed_;
    // Last, so it is destroyed first and its running builds finish while the rest still exists.
    platform::DispatchQueue queue_{"sorvanne.ai.models", 4};
};

}  // namespace sorvanne
