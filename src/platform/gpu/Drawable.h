#pragma once

#include <memory>

namespace sorvanne::platform::gpu {

class Texture;

// One image of a window's swapchain, handed out for one frame. A command buffer presents it once
// its work is done (CommandBuffer::present); dropped without that, it goes back to the swapchain
// unseen. Main thread only.
class Drawable {
public:
    struct Native;
    explicit Drawable(std::unique_ptr<Native> native);
    ~Drawable();
    Drawable(const Drawable&) = delete;
    Drawable& operator=(const Drawable&) = delete;

    // A render target that rests ready for presentation.
    const std::shared_ptr<Texture>& texture() const;

    Native& native() const { return *native_; }

private:
    std::unique_ptr<Native> native_;
};

}  // namespace sorvanne::platform::gpu
