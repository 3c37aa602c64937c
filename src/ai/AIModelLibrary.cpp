/*
 * Caches built car models by name and builds them on a background queue. A preload or lookup puts
 * an unknown name in the pending set and queues one task. The task builds without holding the
 * lock, then takes it to file the name as ready or failed, and wakes any waiter.
 */
#include "ai/AIModelLibrary.h"

#include "core/Warn.h"

#include <chrono>
#include <exception>

namespace sorvanne {

AIModelLibrary::AIModelLibrary(platform::gpu::Device* device, const GameData& data, TextureCache* textures)
    : device_(device), data_(data), textures_(textures) {}

void AIModelLibrary::preload(const std::vector<std::string>& names) {
    const std::lock_guard guard(lock_);
    for (const std::string& name : names)
        if (!ready_.count(name) && !pending_.count(name) && !failed_.count(name)) request(name);
}

std::shared_ptr<const AIModel> AIModelLibrary::model(const std::string& name) {
    const std::lock_guard guard(lock_);
    if (const auto it = ready_.find(name); it != ready_.end()) return it->second;
    if (!pending_.count(name) && !failed_.count(name)) request(name);
    return nullptr;
}

bool AIModelLibrary::failed(const std::string& name) const {
    const std::lock_guard guard(lock_);
    return failed_.count(name) > 0;
}

bool AIModelLibrary::waitForBuilds(double seconds) {
    std::unique_lock guard(lock_);
    // The predicate is tested before sleeping and its value is the result, so with nothing pending
    // this returns true even for 0 seconds.
    return settled_.wait_for(guard, std::chrono::duration<double>(seconds), [&] { return pending_.empty(); });
}

int AIModelLibrary::readyCount() const {
    const std::lock_guard guard(lock_);
    return static_cast<int>(ready_.size());
}

void AIModelLibrary::request(const std::string& name) {
    pending_.insert(name);
    // The task captures its own copy of the name, because the caller's reference may be gone when
    // it runs.
    queue_.async([this, name] {
        std::shared_ptr<const AIModel> built;
        try {
            built = AIModel::build(device_, data_, textures_, name);
        } catch (const std::exception& e) {
            // A worker thread must not end the program: the name just fails.
            warn("IA: no se pudo construir " + name + ": " + e.what());
        }
        {
            // Erasing and filing share one lock: in between, the name is in no set and another
            // caller would queue it again.
            const std::lock_guard guard(lock_);
            pending_.erase(name);
            if (built)
                ready_.emplace(name, std::move(built));
            else
                failed_.insert(name);
        }
        settled_.notify_all();
    });
}

}  // namespace sorvanne
