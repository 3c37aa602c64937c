#pragma once

// Per-view upload buffers that the CPU fills and the GPU reads. An entry is written again only
// after the command buffer that read it has completed (or was dropped uncommitted); when every
// entry is still in flight the ring grows by one rather than overwrite one the GPU may be reading.

#include <atomic>
#include <memory>
#include <vector>

namespace sorvanne {

namespace platform::gpu {
class CommandBuffer;
}

// Clears `inFlight` once the command buffer has completed or was dropped.
void releaseOnCompletion(platform::gpu::CommandBuffer& commandBuffer, std::shared_ptr<std::atomic<bool>> inFlight);

// `Buffers` holds one view's buffers; `make(Buffers&)` creates them and says whether it could.
template <class Buffers>
class BufferRing {
public:
    struct Entry : Buffers {
        std::shared_ptr<std::atomic<bool>> inFlight = std::make_shared<std::atomic<bool>>(false);
    };

    // `count` entries; the first view takes the first. False when one could not be made.
    template <class Make>
    bool fill(int count, Make&& make) {
        entries_.resize(size_t(count));
        for (Entry& entry : entries_)
            if (!make(static_cast<Buffers&>(entry))) return false;
        index_ = count - 1;
        return true;
    }

    // The next entry the GPU no longer reads, now marked in flight; a new one when every entry is
    // still in flight; null when that one cannot be made.
    template <class Make>
    Entry* acquire(Make&& make) {
        int found = -1;
        for (size_t k = 1; k <= entries_.size(); ++k) {
            const size_t i = (size_t(index_) + k) % entries_.size();
            if (!entries_[i].inFlight->load()) {
                found = int(i);
                break;
            }
        }
        if (found < 0) {
            Entry entry;
            if (!make(static_cast<Buffers&>(entry))) return nullptr;
            entries_.push_back(std::move(entry));
            found = int(entries_.size()) - 1;
        }
        index_ = found;
        Entry& entry = entries_[size_t(found)];
        entry.inFlight->store(true);
        return &entry;
    }

    const Entry& current() const { return entries_[size_t(index_)]; }
    int index() const { return index_; }
    size_t size() const { return entries_.size(); }

private:
    std::vector<Entry> entries_;
    int index_ = 0;
};

}  // namespace sorvanne
