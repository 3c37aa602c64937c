#pragma once

#include "platform/GPUTesting.h"
#include "render/TextureCache.h"

#include <memory>

namespace sorvanne::test {

// A GPU test with a texture cache of its own; skipped where no GPU exists.
class TextureCacheTest : public GPUTest {
protected:
    void SetUp() override {
        GPUTest::SetUp();
        if (!device) GTEST_SKIP();
        textures = std::make_shared<TextureCache>(device);
    }

    std::shared_ptr<TextureCache> textures;
};

}  // namespace sorvanne::test
