/*
 * Records one render pass into a command buffer with Vulkan dynamic rendering. The constructor
 * moves the attachments out of their current layouts, begins the pass and sets the dynamic state;
 * `endEncoding()` ends it and moves them back to rest. In between, uniform, texture, sampler and
 * storage bindings collect in `State` and reach Vulkan in one push at the next draw, while
 * pipeline, vertex buffer and dynamic state are recorded at once. Resources handed in are retained
 * by the command buffer, so the caller may drop its own references. Once `ended` is set, the
 * recording calls do nothing.
 */
#include "platform/gpu/RenderEncoder.h"

#include "platform/gpu/Native.h"

#include <array>
#include <cstring>

namespace sorvanne::platform::gpu {

// What the encoder's calls share. `cb` refers into the owner, so the command buffer must outlive
// the encoder; `pass` is a copy, which keeps the attachments known until `endEncoding()`.
struct RenderEncoder::State {
    CommandBuffer& commandBuffer;
    CommandBuffer::Native& cb;
    RenderPassDescriptor pass;
    // Also true from the start when the pass has no colour texture, which turns the later calls
    // into no-ops.
    bool ended = false;
    bool hasDepth = false;
    bool timed = false;
    // Last pipeline bound; while it is null, draws are skipped.
    std::shared_ptr<RenderPipeline> pipeline;

    State(CommandBuffer& owner, const RenderPassDescriptor& descriptor)
        : commandBuffer(owner), cb(owner.native()), pass(descriptor) {}

    VkCommandBuffer commands() const { return cb.commandBuffer; }

    // Bindings set since the last draw, one slot a binding, pushed together before the next draw:
    // one push a draw costs the software driver about 7 % less frame time than one a binding.
    static constexpr int kBindings = kStorageBinding + kStorageBindingCount;
    std::array<VkWriteDescriptorSet, kBindings> writes{};
    std::array<VkDescriptorImageInfo, kBindings> images{};
    std::array<VkDescriptorBufferInfo, kBindings> buffers{};
    // Bit b stands for binding b: uniform 0 and texture 0 (binding 4) together give 1 + 16 = 17.
    // The 12 bindings fit in the 32 bits.
    uint32_t pending = 0;

    void retain(std::shared_ptr<const void> resource) { cb.retained.push_back(std::move(resource)); }

    // Fills the slot of a binding and marks it pending; setting it again before a draw overwrites
    // it, so the last value wins. The info is copied into this object because the write holds only
    // a pointer, and the caller's local is gone by the time `flush()` runs.
    void set(int binding, VkDescriptorType type, const VkDescriptorImageInfo* image,
             const VkDescriptorBufferInfo* buffer) {
        VkWriteDescriptorSet& write = writes[size_t(binding)];
        write = {};
        write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        write.dstBinding = static_cast<uint32_t>(binding);
        write.descriptorCount = 1;
        write.descriptorType = type;
        if (image) write.pImageInfo = &(images[size_t(binding)] = *image);
        if (buffer) write.pBufferInfo = &(buffers[size_t(binding)] = *buffer);
        pending |= 1u << binding;
    }

    // Pushes the pending writes, packed in binding order without gaps: a mask of 17 gives a batch
    // of two. Bindings left out keep what an earlier draw pushed, since the pipelines share one
    // layout.
    void flush() {
        if (!pending) return;
        std::array<VkWriteDescriptorSet, kBindings> batch;
        uint32_t count = 0;
        for (int b = 0; b < kBindings; ++b)
            if (pending & (1u << b)) batch[count++] = writes[size_t(b)];
        pending = 0;
        cb.context->pushDescriptorSet(commands(), VK_PIPELINE_BIND_POINT_GRAPHICS, cb.context->pipelineLayout, 0, count,
                                      batch.data());
    }

    // Copies the bytes at once, so the caller's memory may go after the call. A length of 0 or an
    // index outside 0 to 3 is ignored, and when no ring space can be had the binding keeps its
    // earlier value. Vertex and fragment bytes share these slots: if both set the same index
    // before a draw, both stages see the later one.
    void pushBytes(const void* bytes, size_t length, int index) {
        if (ended || index < 0 || index >= kBytesBindingCount || length == 0) return;
        const auto slot = cb.allocateUniform(static_cast<int64_t>(length));
        if (!slot) return;
        std::memcpy(static_cast<char*>(slot->first->contents()) + slot->second, bytes, length);
        const VkDescriptorBufferInfo info{slot->first->native().buffer, static_cast<VkDeviceSize>(slot->second), length};
        set(index, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, nullptr, &info);
    }
};

namespace {

VkAttachmentLoadOp loadOp(LoadAction a) {
    switch (a) {
        case LoadAction::load: return VK_ATTACHMENT_LOAD_OP_LOAD;
        case LoadAction::clear: return VK_ATTACHMENT_LOAD_OP_CLEAR;
        case LoadAction::dontCare: return VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    }
    return VK_ATTACHMENT_LOAD_OP_DONT_CARE;
}

VkAttachmentStoreOp storeOp(StoreAction a) {
    return a == StoreAction::store ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
}

VkCompareOp compareOp(CompareFunction f) {
    switch (f) {
        case CompareFunction::always: return VK_COMPARE_OP_ALWAYS;
        case CompareFunction::greaterEqual: return VK_COMPARE_OP_GREATER_OR_EQUAL;
        case CompareFunction::lessEqual: return VK_COMPARE_OP_LESS_OR_EQUAL;
        case CompareFunction::less: return VK_COMPARE_OP_LESS;
        case CompareFunction::greater: return VK_COMPARE_OP_GREATER;
        case CompareFunction::equal: return VK_COMPARE_OP_EQUAL;
    }
    return VK_COMPARE_OP_ALWAYS;
}

}  // namespace

CommandBuffer& RenderEncoder::commandBuffer() const { return state_->commandBuffer; }

// Order matters: the timed pass begins first so that it covers the barriers, and the barriers come
// before `vkCmdBeginRendering` because these layout changes belong outside the pass.
RenderEncoder::RenderEncoder(CommandBuffer& commandBuffer, const RenderPassDescriptor& descriptor)
    : state_(std::make_unique<State>(commandBuffer, descriptor)) {
    State& s = *state_;
    const auto& color = descriptor.color.texture;
    if (!color) {
        s.ended = true;
        return;
    }
    s.retain(color);
    s.timed = s.cb.beginTimedPass(descriptor.label);
    Texture::Native& cn = color->native();
    // A pass that does not load its colour may discard what was there.
    imageBarrier(s.cb, cn.image, 0, 1, cn.currentLayout(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                 descriptor.color.load != LoadAction::load);

    VkRenderingAttachmentInfo colorInfo{};
    colorInfo.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    colorInfo.imageView = cn.view;
    colorInfo.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    colorInfo.loadOp = loadOp(descriptor.color.load);
    colorInfo.storeOp = storeOp(descriptor.color.store);
    const ClearColor& c = descriptor.color.clear;
    colorInfo.clearValue.color = {{float(c.red), float(c.green), float(c.blue), float(c.alpha)}};

    VkRenderingAttachmentInfo depthInfo{};
    // A depth attachment without a texture counts as no depth, and the pass runs with colour
    // alone.
    if (descriptor.depth && descriptor.depth->texture) {
        const auto& depth = descriptor.depth->texture;
        s.retain(depth);
        s.hasDepth = true;
        Texture::Native& dn = depth->native();
        imageBarrier(s.cb, dn.image, 0, 1, dn.currentLayout(), VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                     descriptor.depth->load != LoadAction::load, VK_IMAGE_ASPECT_DEPTH_BIT);
        depthInfo.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
        depthInfo.imageView = dn.view;
        depthInfo.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
        depthInfo.loadOp = loadOp(descriptor.depth->load);
        depthInfo.storeOp = storeOp(descriptor.depth->store);
        depthInfo.clearValue.depthStencil = {float(descriptor.depth->clearDepth), 0};
    }

    VkRenderingInfo rendering{};
    rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
    // The area comes from the colour texture, so a depth texture must be at least as large.
    rendering.renderArea = {{0, 0}, {static_cast<uint32_t>(color->width()), static_cast<uint32_t>(color->height())}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &colorInfo;
    rendering.pDepthAttachment = s.hasDepth ? &depthInfo : nullptr;
    vkCmdBeginRendering(s.commands(), &rendering);

    // Whole-target viewport and scissor, culling off, depth off: the state a new pass starts with.
    setViewport({0, 0, double(color->width()), double(color->height()), 0, 1});
    setScissorRect({0, 0, color->width(), color->height()});
    vkCmdSetCullMode(s.commands(), VK_CULL_MODE_NONE);
    // These states are dynamic only in pipelines built with a depth format, the kind that fits a
    // pass with depth.
    if (s.hasDepth) {
        setDepthStencilState({});
        vkCmdSetDepthBias(s.commands(), 0, 0, 0);
    }
}

RenderEncoder::~RenderEncoder() = default;

// Leaves the pending bindings alone, so they may be set before or after the pipeline.
void RenderEncoder::setRenderPipelineState(const std::shared_ptr<RenderPipeline>& pipeline) {
    if (state_->ended || !pipeline) return;
    state_->retain(pipeline);
    state_->pipeline = pipeline;
    vkCmdBindPipeline(state_->commands(), VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->native().pipeline);
}

void RenderEncoder::setDepthStencilState(const DepthStencilState& depth) {
    if (state_->ended || !state_->hasDepth) return;
    // Vulkan writes depth only while the test is enabled, so `write` with `always` needs it on
    // too; `always` without `write` turns it off.
    const bool test = depth.compare != CompareFunction::always || depth.write;
    vkCmdSetDepthTestEnable(state_->commands(), test ? VK_TRUE : VK_FALSE);
    vkCmdSetDepthWriteEnable(state_->commands(), depth.write ? VK_TRUE : VK_FALSE);
    vkCmdSetDepthCompareOp(state_->commands(), compareOp(depth.compare));
}

// A viewport at y 0 with height 600 becomes y 600 with height -600: clip y 1 lands on row 0 and
// clip y -1 on row 600.
void RenderEncoder::setViewport(const Viewport& v) {
    if (state_->ended) return;
    // Negative height: clip-space y points up, as the renderers' formulas expect.
    VkViewport viewport{float(v.originX), float(v.originY + v.height), float(v.width), float(-v.height),
                        float(v.znear), float(v.zfar)};
    vkCmdSetViewport(state_->commands(), 0, 1, &viewport);
}

// Clamped because Vulkan forbids a negative offset, and a negative size cast to unsigned would
// become huge.
void RenderEncoder::setScissorRect(const ScissorRect& r) {
    if (state_->ended) return;
    VkRect2D rect{{std::max(0, r.x), std::max(0, r.y)},
                  {static_cast<uint32_t>(std::max(0, r.width)), static_cast<uint32_t>(std::max(0, r.height))}};
    vkCmdSetScissor(state_->commands(), 0, 1, &rect);
}

void RenderEncoder::setCullMode(CullMode mode) {
    if (state_->ended) return;
    vkCmdSetCullMode(state_->commands(), mode == CullMode::none    ? VK_CULL_MODE_NONE
                                         : mode == CullMode::front ? VK_CULL_MODE_FRONT_BIT
                                                                   : VK_CULL_MODE_BACK_BIT);
}

// Vulkan takes the clamp before the slope factor, the reverse of this method's order. In a pass
// without depth the call is ignored.
void RenderEncoder::setDepthBias(float bias, float slopeScale, float clamp) {
    if (state_->ended || !state_->hasDepth) return;
    // Without the device feature the bias is simply not clamped.
    vkCmdSetDepthBias(state_->commands(), bias, state_->cb.context->depthBiasClamp ? clamp : 0.0f, slopeScale);
}

// `index` is a vertex buffer binding, matched by an attribute's `bufferIndex` in the pipeline, and
// is separate from the uniform bindings. `offset` counts bytes.
void RenderEncoder::setVertexBuffer(const std::shared_ptr<Buffer>& buffer, int64_t offset, int index) {
    if (state_->ended || !buffer) return;
    state_->retain(buffer);
    const VkBuffer vb = buffer->native().buffer;
    const VkDeviceSize off = static_cast<VkDeviceSize>(offset);
    vkCmdBindVertexBuffers(state_->commands(), static_cast<uint32_t>(index), 1, &vb, &off);
}

void RenderEncoder::setVertexBytes(const void* bytes, size_t length, int index) { state_->pushBytes(bytes, length, index); }

void RenderEncoder::setFragmentBytes(const void* bytes, size_t length, int index) {
    state_->pushBytes(bytes, length, index);
}

// The descriptor names the resting layout, so the texture must be at rest when the draw runs; a
// render target has to have its own pass ended first. Index 2 goes to binding 4 + 2 = 6.
void RenderEncoder::setFragmentTexture(const std::shared_ptr<Texture>& texture, int index) {
    if (state_->ended || !texture || index < 0 || index >= kTextureBindingCount) return;
    state_->retain(texture);
    const VkDescriptorImageInfo info{VK_NULL_HANDLE, texture->native().view, texture->native().restingLayout};
    state_->set(kTextureBindingBase + index, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, &info, nullptr);
}

// Samplers are bound apart from textures, so view and layout stay empty. Index 1 goes to binding 8
// + 1 = 9.
void RenderEncoder::setFragmentSampler(const std::shared_ptr<Sampler>& sampler, int index) {
    if (state_->ended || !sampler || index < 0 || index >= kSamplerBindingCount) return;
    state_->retain(sampler);
    const VkDescriptorImageInfo info{sampler->native().sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
    state_->set(kSamplerBindingBase + index, VK_DESCRIPTOR_TYPE_SAMPLER, &info, nullptr);
}

// The shader sees the buffer from `offset` to its end, and the offset must meet the device's
// storage buffer alignment. Index 1 goes to binding 10 + 1 = 11.
void RenderEncoder::setStorageBuffer(const std::shared_ptr<Buffer>& buffer, int64_t offset, int index) {
    if (state_->ended || !buffer || index < 0 || index >= kStorageBindingCount) return;
    state_->retain(buffer);
    const VkDescriptorBufferInfo info{buffer->native().buffer, static_cast<VkDeviceSize>(offset), VK_WHOLE_SIZE};
    state_->set(kStorageBinding + index, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, nullptr, &info);
}

// Without a pipeline, or with a count of zero or less, nothing is drawn and the pending bindings
// wait for the next draw that does happen.
void RenderEncoder::drawPrimitives(int vertexStart, int vertexCount, int instanceCount) {
    if (state_->ended || !state_->pipeline || vertexCount <= 0 || instanceCount <= 0) return;
    state_->flush();
    vkCmdDraw(state_->commands(), static_cast<uint32_t>(vertexCount), static_cast<uint32_t>(instanceCount),
              static_cast<uint32_t>(vertexStart), 0);
}

// Indices are 32-bit and the offset is in bytes, so starting at the seventh index means an offset
// of 24.
void RenderEncoder::drawIndexedPrimitives(int indexCount, const std::shared_ptr<Buffer>& indexBuffer,
                                          int64_t indexBufferOffset, int instanceCount) {
    if (state_->ended || !state_->pipeline || !indexBuffer || indexCount <= 0 || instanceCount <= 0) return;
    state_->retain(indexBuffer);
    state_->flush();
    vkCmdBindIndexBuffer(state_->commands(), indexBuffer->native().buffer,
                         static_cast<VkDeviceSize>(indexBufferOffset), VK_INDEX_TYPE_UINT32);
    vkCmdDrawIndexed(state_->commands(), static_cast<uint32_t>(indexCount), static_cast<uint32_t>(instanceCount), 0, 0,
                     0);
}

// The encoder's destructor does not end the pass, so this has to be called. A second call returns
// early, which keeps `vkCmdEndRendering` from being recorded twice.
void RenderEncoder::endEncoding() {
    State& s = *state_;
    if (s.ended) return;
    s.ended = true;
    vkCmdEndRendering(s.commands());
    Texture::Native& cn = s.pass.color.texture->native();
    imageBarrier(s.cb, cn.image, 0, 1, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, cn.restingLayout);
    // Set when the commands are recorded, not when they run: the next barrier recorded for this
    // image starts from the resting layout, so the work must execute in recording order.
    cn.settled = true;
    if (s.hasDepth) {
        Texture::Native& dn = s.pass.depth->texture->native();
        // Resting as an attachment, the next pass needs no change of layout: no barrier here.
        if (dn.restingLayout != VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL)
            imageBarrier(s.cb, dn.image, 0, 1, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, dn.restingLayout, false,
                         VK_IMAGE_ASPECT_DEPTH_BIT);
        dn.settled = true;
    }
    // Comes last so that the closing barriers are timed too.
    if (s.timed) s.cb.endTimedPass();
}

bool RenderEncoder::isEnded() const { return state_->ended; }

}  // namespace sorvanne::platform::gpu
