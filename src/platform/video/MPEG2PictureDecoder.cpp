/*
 * Feeds coded MPEG-2 packets to libavcodec and hands the pictures out as BGRA images.
 * makeMPEG2Decoder() checks the size, opens the codec context and passes its ownership to the
 * class. Each decode() sends one packet and then drains whatever pictures that releases, which may
 * be none or several; flush() releases the rest and closes the decoder to further packets. A
 * refused packet shows in decode()'s result, whereas a failed picture reaches the sink as a status
 * without an image.
 */
#include "platform/video/PictureDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <climits>
#include <mutex>

namespace sorvanne::platform::video {
namespace {

// Every failure is counted by the caller; libavcodec's own lines on standard error would only
// repeat it, once per damaged slice.
void quietLibraries() {
    // The log level is one setting for the whole process, so setting it once is enough, whichever
    // thread makes the first decoder.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

class MPEG2PictureDecoder final : public PictureDecoder {
public:
    // Takes ownership of the context. Either allocation can fail, which a constructor cannot
    // return, so the factory asks ready() afterwards.
    MPEG2PictureDecoder(AVCodecContext* context, int width, int height)
        : context_(context), width_(width), height_(height), frame_(av_frame_alloc()), packet_(av_packet_alloc()) {}

    // Each of these calls accepts null, so a decoder that failed ready() or never converted a
    // picture is torn down the same way.
    ~MPEG2PictureDecoder() override {
        sws_freeContext(scaler_);
        av_packet_free(&packet_);
        av_frame_free(&frame_);
        avcodec_free_context(&context_);
    }

    bool ready() const { return frame_ && packet_; }

    bool decode(std::span<const uint8_t> bytes, int64_t pts, int64_t dts, const PictureSink& out) override {
        // av_new_packet() takes an int and adds the padding to it, so a larger size would
        // overflow.
        if (flushed_ || bytes.size() > size_t(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return false;
        av_packet_unref(packet_);
        if (av_new_packet(packet_, int(bytes.size())) < 0) return false;
        // The bytes are copied because libavcodec may read a little past the end of a packet;
        // av_new_packet() allocates that padding, which the caller's span need not have.
        std::copy(bytes.begin(), bytes.end(), packet_->data);
        packet_->pts = pts;
        packet_->dts = dts;
        // One picture, in the 1/25 time base that the factory sets.
        packet_->duration = 1;
        const int status = avcodec_send_packet(context_, packet_);
        av_packet_unref(packet_);
        if (status < 0) return false;
        drain(out);
        return true;
    }

    void flush(const PictureSink& out) override {
        if (flushed_) return;
        // Set before sending, so that even a failed flush leaves the decoder closed. The null
        // packet tells libavcodec that the stream has ended and its held pictures are due.
        flushed_ = true;
        if (avcodec_send_packet(context_, nullptr) >= 0) drain(out);
    }

private:
    void drain(const PictureSink& out) {
        for (;;) {
            const int status = avcodec_receive_frame(context_, frame_);
            // Both are normal ends: EAGAIN means the codec needs another packet, EOF that a flush
            // has handed out everything.
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
            if (status < 0) {
                DecodedPicture failed;
                failed.status = status;
                out(std::move(failed));
                return;
            }
            DecodedPicture picture;
            if (frame_->pts != AV_NOPTS_VALUE) picture.pts = frame_->pts;
            // libavcodec conceals broken slices and hands the picture out as if it were whole.
            picture.damaged = (frame_->flags & AV_FRAME_FLAG_CORRUPT) || frame_->decode_error_flags != 0;
            // convert() reads width_ by height_ pixels from the frame, so a frame of another size
            // must not reach it: a 704x576 picture in a 720x576 decoder gets a status and no
            // image.
            if (frame_->width != width_ || frame_->height != height_) picture.status = AVERROR_INVALIDDATA;
            else picture.status = convert(picture);
            // The image is a copy by now, so the frame's buffer goes back to the codec before the
            // sink runs.
            av_frame_unref(frame_);
            out(std::move(picture));
        }
    }

    int convert(DecodedPicture& picture) {
        // Reuses the scaler while the pixel format stays the same, and otherwise frees it and
        // makes a new one, so the result must replace scaler_. Source and target sizes are equal;
        // only the format changes.
        scaler_ = sws_getCachedContext(scaler_, width_, height_, AVPixelFormat(frame_->format), width_, height_,
                                       AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!scaler_) return AVERROR(EINVAL);
        // Four bytes per pixel, multiplied as size_t to avoid int overflow: 720x576 takes
        // 1,658,880 bytes.
        BGRAImage image{width_, height_, std::vector<uint8_t>(size_t(width_) * size_t(height_) * 4)};
        uint8_t* planes[4] = {image.bgra.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {width_ * 4, 0, 0, 0};
        if (sws_scale(scaler_, frame_->data, frame_->linesize, 0, height_, planes, strides) != height_)
            return AVERROR(EINVAL);
        picture.image = std::move(image);
        return 0;
    }

    AVCodecContext* context_;
    int width_, height_;
    AVFrame* frame_;
    AVPacket* packet_;
    SwsContext* scaler_ = nullptr;
    bool flushed_ = false;
};

}  // namespace

std::variant<std::unique_ptr<PictureDecoder>, DecoderRefusal> makeMPEG2Decoder(int width, int height) {
    quietLibraries();
    using Stage = DecoderRefusal::Stage;
    // Has to come before the casts to unsigned below, which would turn -1 into a huge size.
    if (width <= 0 || height <= 0) return DecoderRefusal{Stage::format, AVERROR(EINVAL)};
    if (const int status = av_image_check_size(unsigned(width), unsigned(height), 0, nullptr); status < 0)
        return DecoderRefusal{Stage::format, status};
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    if (!codec) return DecoderRefusal{Stage::session, AVERROR_DECODER_NOT_FOUND};
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context) return DecoderRefusal{Stage::session, AVERROR(ENOMEM)};
    context->thread_count = 1;
    context->width = width;
    context->height = height;
    context->pkt_timebase = AVRational{1, 25};
    // Buffers are padded past the picture (its scratch ones the most, on small pictures); anything
    // far larger than declared is refused by libavcodec before it takes the memory.
    context->max_pixels = (int64_t(width) + 128) * (int64_t(height) + 128) * 4;
    if (const int status = avcodec_open2(context, codec, nullptr); status < 0) {
        // Until the decoder object exists, the context has no other owner and must be freed here.
        avcodec_free_context(&context);
        return DecoderRefusal{Stage::session, status};
    }
    auto decoder = std::make_unique<MPEG2PictureDecoder>(context, width, height);
    if (!decoder->ready()) return DecoderRefusal{Stage::session, AVERROR(ENOMEM)};
    return decoder;
}

}  // namespace sorvanne::platform::video
