#pragma once

#include "movies/MPCFile.h"
#include "platform/video/PictureDecoder.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace sorvanne {

// Decodes a container's pictures and hands the images out in presentation order. A picture that
// never arrives is given up once kReorderDepth later images wait, or at the end of the stream.
class MPEG2Decoder {
public:
    static constexpr int kReorderDepth = 7;

    struct Frame {
        int pts = 0;
        platform::video::BGRAImage image;
    };

    // Throws MovieError of domain "MPEG2" when the platform refuses the stream's size or the decoder.
    explicit MPEG2Decoder(std::shared_ptr<const MPCFile> mpc);
    // Over a given picture decoder (tests feed their own).
    MPEG2Decoder(std::shared_ptr<const MPCFile> mpc, std::unique_ptr<platform::video::PictureDecoder> session);

    // The next image in presentation order, decoding as many pictures as that takes; none once the
    // movie is exhausted, and from then on.
    std::optional<Frame> nextFrame();

    int decodeErrors = 0;  // pictures refused or come back without an image
    int decoded = 0;       // images the decoder returned
    int damaged = 0;       // of those, images the decoder patched over errors in
    bool recordOrder = false;
    std::vector<int> outputOrder;  // presentation indexes as they came out, while recordOrder

private:
    void decodeOne();
    void received(platform::video::DecodedPicture picture);

    std::shared_ptr<const MPCFile> mpc_;
    std::unique_ptr<platform::video::PictureDecoder> session_;
    size_t next_ = 0;
    int nextPTS_ = 0;
    std::map<int, platform::video::BGRAImage> pending_;
};

}  // namespace sorvanne
