#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace sorvanne::platform::gpu {

class Buffer;
class CommandBuffer;
class Texture;

struct Origin {
    int x = 0, y = 0;
};

struct Size {
    int width = 0, height = 0;
};

// Copies between buffers and textures and mip-map generation, recorded into its command buffer.
class BlitEncoder {
public:
    explicit BlitEncoder(CommandBuffer& commandBuffer);
    BlitEncoder(const BlitEncoder&) = delete;
    BlitEncoder& operator=(const BlitEncoder&) = delete;

    // Texels from the buffer, rows bytesPerRow apart, into a region of one mip level (of one slice
    // of an array texture). False, with nothing recorded, when the region or the rows do not fit.
    bool copy(const std::shared_ptr<Buffer>& source, int64_t sourceOffset, int64_t sourceBytesPerRow,
              const std::shared_ptr<Texture>& destination, int level, Origin origin, Size size, int slice = 0);
    // A region of one mip level (of one slice) into the buffer, rows bytesPerRow apart; false as above.
    bool copy(const std::shared_ptr<Texture>& source, int level, Origin origin, Size size,
              const std::shared_ptr<Buffer>& destination, int64_t destinationOffset, int64_t destinationBytesPerRow,
              int slice = 0);
    // Every level below 0 filtered down from the one above it, in every slice; false when the
    // format cannot be blitted.
    bool generateMipmaps(const std::shared_ptr<Texture>& texture);

    // Returns every texture it touched to its resting state; the command buffer may then commit.
    void endEncoding();
    bool isEnded() const { return ended_; }

private:
    void use(const std::shared_ptr<Texture>& texture, int layout);

    CommandBuffer& commandBuffer_;
    std::unordered_map<Texture*, int> layouts_;  // textures touched so far and the state each is in
    bool copiedToBuffer_ = false;
    bool ended_ = false;
};

}  // namespace sorvanne::platform::gpu
