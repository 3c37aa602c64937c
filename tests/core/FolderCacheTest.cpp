/*
 * Checks that the cache runs a builder once for a given root and key, returns the stored value
 * afterwards, and stores nothing when the builder throws. Builders count their runs or return
 * distinct values, so an unwanted rebuild shows.
 */
#include "core/FolderCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace sorvanne {
namespace {

TEST(FolderCache, EntriesBelongToOneRootAndKey) {
    FolderCache<std::string, std::string> cache;
    int builds = 0;
    auto get = [&](const char* root, const char* key) {
        return cache.get(root, key, [&] {
            ++builds;
            return std::string(root) + "|" + key;
        });
    };
    EXPECT_EQ(get("/data/A", "CAR"), "/data/A|CAR");
    EXPECT_EQ(get("/data/B", "CAR"), "/data/B|CAR");  // same key, other folder: never shared
    EXPECT_EQ(get("/data/A", "VAN"), "/data/A|VAN");
    EXPECT_EQ(get("/data/A", "CAR"), "/data/A|CAR");
    EXPECT_EQ(builds, 3);

    FolderCache<int> byFolder;
    EXPECT_EQ(byFolder.get("/data/A", [] { return 1; }), 1);
    EXPECT_EQ(byFolder.get("/data/B", [] { return 2; }), 2);
    // This builder would give 3; getting 1 shows that the first value for /data/A was kept.
    EXPECT_EQ(byFolder.get("/data/A", [] { return 3; }), 1);
}

TEST(FolderCache, AFailedBuildIsTriedAgain) {
    FolderCache<int> cache;
    EXPECT_THROW(cache.get("/data/A", []() -> int { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_EQ(cache.get("/data/A", [] { return 7; }), 7);
}

TEST(FolderCache, ThreadsAskingAtOnceBuildOnce) {
    FolderCache<int, std::string> cache;
    std::atomic<int> builds = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            // A second build would return 2, so a thread that did not share the first result fails
            // here as well as in the final count.
            EXPECT_EQ(cache.get("/data/A", "CAR", [&] { return ++builds; }), 1);
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(builds, 1);
}

}  // namespace
}  // namespace sorvanne
