#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace sorvanne {

// A plug-in point several owners share: each owner adds its own entry and keeps the slot that
// changes or removes that entry alone, so no owner can clear another's. A slot that outlives its
// list does nothing. Frame thread only.
template <class T>
class PlugList {
    struct Entry {
        uint64_t id;
        std::shared_ptr<T> value;
    };
    struct State {
        std::vector<Entry> entries;
        uint64_t next = 0;
    };

public:
    // An owner's hold on its entry; the entry goes when the slot is reset or destroyed.
    class Slot {
    public:
        Slot() = default;
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        Slot(Slot&& other) noexcept : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}
        Slot& operator=(Slot&& other) noexcept {
            if (this != &other) {
                reset();
                state_ = std::move(other.state_);
                id_ = std::exchange(other.id_, 0);
            }
            return *this;
        }
        ~Slot() { reset(); }

        // The entry's value; none once removed or when the list is gone.
        T* get() const {
            const auto state = state_.lock();
            if (!state) return nullptr;
            for (const Entry& e : state->entries)
                if (e.id == id_) return e.value.get();
            return nullptr;
        }
        T& operator*() const { return *get(); }
        T* operator->() const { return get(); }
        explicit operator bool() const { return get() != nullptr; }
        void reset() {
            if (const auto state = state_.lock())
                std::erase_if(state->entries, [this](const Entry& e) { return e.id == id_; });
            state_.reset();
            id_ = 0;
        }

    private:
        friend class PlugList;
        Slot(std::weak_ptr<State> state, uint64_t id) : state_(std::move(state)), id_(id) {}

        std::weak_ptr<State> state_;
        uint64_t id_ = 0;
    };

    // Appends an entry, or puts it before every other one with `first`.
    [[nodiscard]] Slot add(T value, bool first = false) {
        Entry entry{++state_->next, std::make_shared<T>(std::move(value))};
        auto& entries = state_->entries;
        entries.insert(first ? entries.begin() : entries.end(), std::move(entry));
        return Slot(state_, state_->next);
    }

    // Puts an entry just before the one `next` holds in this list, or appends it when `next`
    // holds none here.
    [[nodiscard]] Slot addBefore(T value, const Slot& next) {
        auto& entries = state_->entries;
        auto at = entries.end();
        if (next.state_.lock() == state_)
            at = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.id == next.id_; });
        entries.insert(at, Entry{++state_->next, std::make_shared<T>(std::move(value))});
        return Slot(state_, state_->next);
    }

    // Calls f with every value in order. An entry added or removed by f takes effect from the
    // next call; one removed keeps its value alive until f returns.
    template <class F>
    void forEach(F&& f) const {
        const std::vector<Entry> snapshot = state_->entries;
        for (const Entry& e : snapshot) f(*e.value);
    }

    // Every value in order, copied.
    std::vector<T> values() const {
        std::vector<T> out;
        for (const Entry& e : state_->entries) out.push_back(*e.value);
        return out;
    }
    size_t size() const { return state_->entries.size(); }
    bool empty() const { return state_->entries.empty(); }
    // The value at position i, in order.
    const T& operator[](size_t i) const { return *state_->entries[i].value; }

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace sorvanne
