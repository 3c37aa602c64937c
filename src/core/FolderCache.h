#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <type_traits>
#include <utility>
#include <variant>

namespace sorvanne {

// A process-wide cache of what is built from a data folder, keyed by the folder's root and the
// owner's own key, so two data folders in one process never share an entry.
template <typename Value, typename Key = std::monostate>
class FolderCache {
public:
    // The entry for (root, key), built on first use. The lock is held through the build, so an
    // entry is built once however many threads ask at once; a build that throws leaves no entry.
    template <typename Build>
    Value get(const std::filesystem::path& root, const Key& key, Build&& build) {
        const std::lock_guard guard(lock);
        const auto found = entries.find({root, key});
        if (found != entries.end()) return found->second;
        return entries.emplace(std::make_pair(root, key), std::forward<Build>(build)()).first->second;
    }

    template <typename Build>
    Value get(const std::filesystem::path& root, Build&& build)
        requires std::is_same_v<Key, std::monostate>
    {
        return get(root, Key{}, std::forward<Build>(build));
    }

private:
    std::mutex lock;
    std::map<std::pair<std::filesystem::path, Key>, Value> entries;
};

}  // namespace sorvanne
