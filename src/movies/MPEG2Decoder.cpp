/*
 * Turns the container's pictures, stored in decode order, into images in presentation order.
 * nextFrame drives the work: it feeds coded pictures to the session one at a time through
 * decodeOne, and the session hands images back to received, which parks them in pending_ by
 * presentation index until their turn. nextPTS_ only moves forward, and every key in pending_ is
 * at or past it.
 */
#include "movies/MPEG2Decoder.h"

#include "movies/MovieError.h"

#include <string>

namespace sorvanne {

namespace video = platform::video;

namespace {

std::unique_ptr<video::PictureDecoder> makeSession(const MPCFile& mpc) {
    auto made = video::makeMPEG2Decoder(mpc.width, mpc.height);
    if (auto* refusal = std::get_if<video::DecoderRefusal>(&made)) {
        const std::string status = std::to_string(refusal->status);
        if (refusal->stage == video::DecoderRefusal::Stage::format)
            throw MovieError("MPEG2", refusal->status, "formato MPEG-2 no válido (" + status + ")");
        throw MovieError("MPEG2", refusal->status, "libavcodec no decodifica MPEG-2 (" + status + ")");
    }
    return std::move(std::get<std::unique_ptr<video::PictureDecoder>>(made));
}

}  // namespace

MPEG2Decoder::MPEG2Decoder(std::shared_ptr<const MPCFile> mpc) : mpc_(std::move(mpc)) {
    session_ = makeSession(*mpc_);
}

MPEG2Decoder::MPEG2Decoder(std::shared_ptr<const MPCFile> mpc, std::unique_ptr<video::PictureDecoder> session)
    : mpc_(std::move(mpc)), session_(std::move(session)) {}

void MPEG2Decoder::decodeOne() {
    const size_t index = next_++;
    const MPCPicture& picture = mpc_->pictures[index];
    const std::span<const uint8_t> bytes(mpc_->data.data() + picture.offset, size_t(picture.size));
    const auto sink = [this](video::DecodedPicture p) { received(std::move(p)); };
    if (!session_->decode(bytes, picture.pts, int64_t(index), sink)) ++decodeErrors;
    // The flush brings out images the session still holds; nextFrame feeds nothing after the last
    // picture, so they would otherwise be lost.
    if (next_ == mpc_->pictures.size()) session_->flush(sink);
}

void MPEG2Decoder::received(video::DecodedPicture picture) {
    if (picture.status != 0 || !picture.image) {
        ++decodeErrors;
        return;
    }
    ++decoded;
    damaged += picture.damaged;
    // An index outside int is as lost as a missing one.
    const int pts = picture.pts && *picture.pts >= 0 && *picture.pts <= INT32_MAX ? int(*picture.pts) : -1;
    if (recordOrder) outputOrder.push_back(pts);
    // An image whose index was already handed out or given up is dropped, and so is one marked -1,
    // since nextPTS_ starts at 0. A repeated index replaces the image still waiting.
    if (pts >= nextPTS_) pending_[pts] = std::move(*picture.image);
}

std::optional<MPEG2Decoder::Frame> MPEG2Decoder::nextFrame() {
    for (;;) {
        if (auto it = pending_.find(nextPTS_); it != pending_.end()) {
            Frame frame{nextPTS_, std::move(it->second)};
            pending_.erase(it);
            ++nextPTS_;
            return frame;
        }
        if (next_ < mpc_->pictures.size()) {
            // With 4 missing and 5 to 11 waiting, seven images, nextPTS_ jumps to 5 and the next
            // turn hands that image out.
            if (int(pending_.size()) >= kReorderDepth && pending_.begin()->first > nextPTS_)
                nextPTS_ = pending_.begin()->first;  // the missing index is given up
            else
                decodeOne();
            continue;
        }
        if (pending_.empty()) return std::nullopt;
        nextPTS_ = pending_.begin()->first;
    }
}

}  // namespace sorvanne
