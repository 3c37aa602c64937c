#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace sorvanne::platform::video {

// 8-bit BGRA, rows top to bottom, no padding.
struct BGRAImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;
};

// One picture out of a decoder: status 0 with its image, or the platform's status of a picture
// that failed. `pts` is the display index its packet carried, none when the decoder lost it.
// `damaged`: the image came out, but the decoder concealed errors in it or marked it corrupt.
struct DecodedPicture {
    int status = 0;
    std::optional<BGRAImage> image;
    std::optional<int64_t> pts;
    bool damaged = false;
};

using PictureSink = std::function<void(DecodedPicture)>;

// A video decoder fed one packet per coded picture. It holds pictures back while later ones are
// needed to order them, and hands each out through the sink of the call that releases it.
class PictureDecoder {
public:
    virtual ~PictureDecoder() = default;
    // False when the decoder refuses the packet (no picture comes of it).
    virtual bool decode(std::span<const uint8_t> packet, int64_t pts, int64_t dts, const PictureSink& out) = 0;
    // Hands out every picture still held; the decoder takes no packets afterwards.
    virtual void flush(const PictureSink& out) = 0;
};

// Why no decoder was made, with the platform's status.
struct DecoderRefusal {
    enum class Stage { format, session };
    Stage stage;
    int status;
};

// An MPEG-2 decoder (libavcodec, one thread) for pictures of the given size; pictures of any
// other size are refused one by one, so a stream cannot grow its frames past what it declared.
std::variant<std::unique_ptr<PictureDecoder>, DecoderRefusal> makeMPEG2Decoder(int width, int height);

}  // namespace sorvanne::platform::video
