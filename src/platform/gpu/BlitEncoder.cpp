/*
 * Records copies and mip-map generation into a command buffer while following the image layout of
 * the textures involved. A copy checks its arguments, has use move the whole texture into the
 * layout it needs, and then records the Vulkan command. layouts_ carries each texture's layout
 * from one operation to the next, so it must agree with the barriers already recorded. endEncoding
 * moves the textures to their resting layouts, and later copies or mip-map requests return false.
 */
#include "platform/gpu/BlitEncoder.h"

#include "platform/gpu/Native.h"

#include <algorithm>

namespace sorvanne::platform::gpu {
namespace {

VkImageSubresourceLayers colourLevel(int level, int firstSlice = 0, int slices = 1) {
    return {VK_IMAGE_ASPECT_COLOR_BIT, static_cast<uint32_t>(level), static_cast<uint32_t>(firstSlice),
            static_cast<uint32_t>(slices)};
}

// An array length below 1 counts as one slice, since Vulkan does not accept a layer count of 0.
int sliceCount(const Texture& texture) { return std::max(texture.arrayLength(), 1); }

bool regionFits(const Texture& texture, int level, Origin origin, Size size) {
    if (level < 0 || level >= texture.mipmapLevelCount()) return false;
    // Each level halves the one above, rounding down but never below 1. A 300x200 texture is 37x25
    // at level 3, so a region 8 wide at x = 30 does not fit there.
    const int w = std::max(1, texture.width() >> level), h = std::max(1, texture.height() >> level);
    return origin.x >= 0 && origin.y >= 0 && size.width > 0 && size.height > 0 && origin.x + size.width <= w &&
           origin.y + size.height <= h;
}

// The last row needs only its texels, not a whole stride: 10x4 texels of 4 bytes with rows 256
// apart take 3 * 256 + 40 = 808 bytes after the offset. Offset and stride must be whole numbers of
// texels because copyRegion passes the stride to Vulkan in texels.
bool rowsFit(const Buffer& buffer, int64_t offset, int64_t bytesPerRow, Size size, int pixel) {
    const int64_t row = int64_t(size.width) * pixel;
    return offset >= 0 && offset % pixel == 0 && bytesPerRow >= row && bytesPerRow % pixel == 0 &&
           offset + bytesPerRow * (size.height - 1) + row <= buffer.length();
}

VkBufferImageCopy copyRegion(int64_t offset, int64_t bytesPerRow, int pixel, int level, Origin origin, Size size,
                             int slice = 0) {
    VkBufferImageCopy region{};
    region.bufferOffset = static_cast<VkDeviceSize>(offset);
    // Vulkan counts the row length in texels, not bytes: 256 bytes at 4 per texel become 64.
    region.bufferRowLength = static_cast<uint32_t>(bytesPerRow / pixel);
    region.imageSubresource = colourLevel(level, slice);
    region.imageOffset = {origin.x, origin.y, 0};
    region.imageExtent = {static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height), 1};
    return region;
}

}  // namespace

namespace {

// One side of a barrier: the pipeline stages that touch an image and how they access it.
struct Use {
    VkPipelineStageFlags2 stages = VK_PIPELINE_STAGE_2_NONE;
    VkAccessFlags2 access = VK_ACCESS_2_NONE;
};

// What the image's users in a layout do to it, in every place this module uses that layout.
Use useOf(VkImageLayout layout) {
    switch (layout) {
        case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
            return {VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                    VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT};
        case VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL:
            return {VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
                    VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT};
        case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
            return {VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_READ_BIT};
        case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL:
            return {VK_PIPELINE_STAGE_2_COPY_BIT | VK_PIPELINE_STAGE_2_BLIT_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT};
        case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL:
            return {VK_PIPELINE_STAGE_2_COPY_BIT | VK_PIPELINE_STAGE_2_BLIT_BIT, VK_ACCESS_2_TRANSFER_READ_BIT};
        // The acquisition's semaphore is waited for at colour output; a presented image needs
        // no more than the semaphore signalled after the work.
        case VK_IMAGE_LAYOUT_PRESENT_SRC_KHR: return {VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, 0};
        // Other layouts, the undefined one included, have no earlier work to wait for.
        default: return {};
    }
}

// The write accesses that useOf can give. A writing layout added there needs its bit here too, or
// barriers leaving that layout would not make its writes available.
constexpr VkAccessFlags2 kWrites = VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT |
                                   VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT;

bool readsOnly(VkImageLayout layout) {
    return layout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL || layout == VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
}

}  // namespace

void imageBarrier(CommandBuffer::Native& commandBuffer, VkImage image, uint32_t firstLevel, uint32_t levelCount,
                  VkImageLayout from, VkImageLayout to, bool discard, VkImageAspectFlags aspect) {
    const VkImageLayout old = discard ? VK_IMAGE_LAYOUT_UNDEFINED : from;
    // Leaving the undefined layout drops the image's contents, so a layout that is only read from
    // would have nothing valid to read. The mistake is reported, but the barrier is still
    // recorded.
    if (old == VK_IMAGE_LAYOUT_UNDEFINED && readsOnly(to))
        commandBuffer.context->reportError("una imagen sin contenido pasa a leerse");
    // The wait is taken from the layout the image was really in, even when its contents are
    // discarded: earlier work on the image must still finish before the layout changes.
    const Use before = useOf(from), after = useOf(to);
    VkImageMemoryBarrier2 barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2;
    barrier.srcStageMask = before.stages;
    // Only writes need making available; reads before the change need only be finished.
    barrier.srcAccessMask = before.access & kWrites;
    barrier.dstStageMask = after.stages;
    barrier.dstAccessMask = after.access;
    barrier.oldLayout = old;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    // All array layers change together, so the slices of one level share a layout.
    barrier.subresourceRange = {aspect, firstLevel, levelCount, 0, VK_REMAINING_ARRAY_LAYERS};
    VkDependencyInfo dependency{};
    dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
    dependency.imageMemoryBarrierCount = 1;
    dependency.pImageMemoryBarriers = &barrier;
    vkCmdPipelineBarrier2(commandBuffer.commandBuffer, &dependency);
}

// Only a reference is kept, so the command buffer must outlive the encoder.
BlitEncoder::BlitEncoder(CommandBuffer& commandBuffer) : commandBuffer_(commandBuffer) {}

void BlitEncoder::use(const std::shared_ptr<Texture>& texture, int layout) {
    Texture::Native& native = texture->native();
    // On the first touch the starting layout comes from the texture itself; after that the entry
    // here is what counts, as the texture may have been moved by this encoder since.
    auto [entry, first] = layouts_.try_emplace(texture.get(), static_cast<int>(native.currentLayout()));
    // Retained once per encoder, on first touch. This also keeps the raw pointer used as the key
    // in layouts_ from dangling if the caller lets go of the texture.
    if (first) commandBuffer_.native().retained.push_back(texture);
    // Also between two uses in the same layout: copies into one level must not overlap.
    imageBarrier(commandBuffer_.native(), native.image, 0, static_cast<uint32_t>(texture->mipmapLevelCount()),
                 static_cast<VkImageLayout>(entry->second), static_cast<VkImageLayout>(layout));
    entry->second = layout;
}

bool BlitEncoder::copy(const std::shared_ptr<Buffer>& source, int64_t sourceOffset, int64_t sourceBytesPerRow,
                       const std::shared_ptr<Texture>& destination, int level, Origin origin, Size size, int slice) {
    const int pixel = bytesPerPixel(destination->pixelFormat());
    if (ended_ || slice < 0 || slice >= sliceCount(*destination) || !regionFits(*destination, level, origin, size) ||
        !rowsFit(*source, sourceOffset, sourceBytesPerRow, size, pixel))
        return false;
    // The GPU reads the buffer after this call has returned, so the command buffer has to share
    // its ownership. A buffer used in several copies is added once for each.
    commandBuffer_.native().retained.push_back(source);
    use(destination, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkBufferImageCopy region = copyRegion(sourceOffset, sourceBytesPerRow, pixel, level, origin, size, slice);
    vkCmdCopyBufferToImage(commandBuffer_.native().commandBuffer, source->native().buffer,
                           destination->native().image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    return true;
}

bool BlitEncoder::copy(const std::shared_ptr<Texture>& source, int level, Origin origin, Size size,
                       const std::shared_ptr<Buffer>& destination, int64_t destinationOffset,
                       int64_t destinationBytesPerRow, int slice) {
    const int pixel = bytesPerPixel(source->pixelFormat());
    if (ended_ || slice < 0 || slice >= sliceCount(*source) || !regionFits(*source, level, origin, size) ||
        !rowsFit(*destination, destinationOffset, destinationBytesPerRow, size, pixel))
        return false;
    commandBuffer_.native().retained.push_back(destination);
    // Tells endEncoding that the CPU may want to read the result, which takes one more barrier.
    copiedToBuffer_ = true;
    use(source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    const VkBufferImageCopy region =
        copyRegion(destinationOffset, destinationBytesPerRow, pixel, level, origin, size, slice);
    vkCmdCopyImageToBuffer(commandBuffer_.native().commandBuffer, source->native().image,
                           VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, destination->native().buffer, 1, &region);
    return true;
}

bool BlitEncoder::generateMipmaps(const std::shared_ptr<Texture>& texture) {
    const Texture::Native& native = texture->native();
    VkFormatProperties properties;
    vkGetPhysicalDeviceFormatProperties(native.context->physical, native.format, &properties);
    const VkFormatFeatureFlags features = properties.optimalTilingFeatures;
    if (ended_ || !(features & VK_FORMAT_FEATURE_BLIT_SRC_BIT) || !(features & VK_FORMAT_FEATURE_BLIT_DST_BIT))
        return false;
    // Linear filtering is a separate capability of the format; without it each level takes the
    // nearest texels.
    const VkFilter filter =
        (features & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    const int levels = texture->mipmapLevelCount();
    // With a single level there is nothing to fill, which counts as success and records no
    // commands.
    if (levels < 2) return true;

    VkCommandBuffer commands = commandBuffer_.native().commandBuffer;
    // The whole chain starts as a blit target; the loop then turns one level at a time into a
    // source. With three levels: 0 becomes a source and fills 1, then 1 becomes a source and fills
    // 2.
    use(texture, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    for (int level = 1; level < levels; ++level) {
        const uint32_t above = static_cast<uint32_t>(level - 1);
        // Besides changing the layout, this waits for the blit that filled the level in the
        // previous round, which would otherwise be read while still being written.
        imageBarrier(commandBuffer_.native(), native.image, above, 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                     VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        VkImageBlit blit{};
        blit.srcSubresource = colourLevel(level - 1, 0, sliceCount(*texture));
        // The first corner stays at zero from the initialisation above, so the blit covers the
        // full level. A 5x3 texture goes to 2x1 and then 1x1.
        blit.srcOffsets[1] = {std::max(1, texture->width() >> (level - 1)), std::max(1, texture->height() >> (level - 1)), 1};
        blit.dstSubresource = colourLevel(level, 0, sliceCount(*texture));
        blit.dstOffsets[1] = {std::max(1, texture->width() >> level), std::max(1, texture->height() >> level), 1};
        vkCmdBlitImage(commands, native.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, native.image,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, filter);
    }
    // The last level was only ever a target. It has to join the others because layouts_ holds one
    // layout for the whole texture, and the next barrier from use or endEncoding covers all levels
    // at once.
    imageBarrier(commandBuffer_.native(), native.image, static_cast<uint32_t>(levels - 1), 1,
                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    // Written directly rather than through use, since the barriers above have already made the
    // change.
    layouts_[texture.get()] = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    return true;
}

void BlitEncoder::endEncoding() {
    if (ended_) return;
    // Set before anything is recorded, so a second call adds no further barriers.
    ended_ = true;
    CommandBuffer::Native& commands = commandBuffer_.native();
    for (const auto& [texture, layout] : layouts_) {
        Texture::Native& native = texture->native();
        // Starts from the layout left by the last operation on the texture, whichever that was.
        imageBarrier(commands, native.image, 0, static_cast<uint32_t>(texture->mipmapLevelCount()),
                     static_cast<VkImageLayout>(layout), native.restingLayout);
        native.settled = true;
    }
    if (!copiedToBuffer_) {
        layouts_.clear();
        return;
    }
    // Makes copies into buffers visible to the CPU once the work has completed.
    VkMemoryBarrier2 barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2;
    // The copy stage is enough here: only vkCmdCopyImageToBuffer writes to buffers in this
    // encoder.
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_COPY_BIT;
    barrier.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
    barrier.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
    VkDependencyInfo dependency{};
    dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
    dependency.memoryBarrierCount = 1;
    dependency.pMemoryBarriers = &barrier;
    vkCmdPipelineBarrier2(commands.commandBuffer, &dependency);
    layouts_.clear();
}

}  // namespace sorvanne::platform::gpu
