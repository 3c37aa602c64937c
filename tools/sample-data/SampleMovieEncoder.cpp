/*
 * Builds small movie containers in memory. Drawn pictures go through libavcodec and come back as
 * MPEG-2 packets, and sine tracks become 4-bit ADPCM in frames of 28 samples. container() then
 * joins the two as tagged chunks, spreading the audio evenly behind the pictures. Each channel's
 * predictor history runs on from block to block, so its frames must be coded in playing order.
 * Chunk sizes are little-endian, while the numbers inside audio payloads are big-endian.
 */
#include "SampleMovieEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace sample {
namespace {

constexpr int kFrame = 28;
// Weights of the last two samples in 1/256 units, one row per selector: 240 means 0.9375 of the
// previous sample.
constexpr int32_t kCoefficients[4][2] = {{0, 0}, {240, 0}, {460, -208}, {392, -220}};

void putLE32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Overwrites four bytes already in the buffer and never grows it, so the caller reserves the room
// first.
void putBE32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * (3 - i)));
}

void putBE16(Bytes& b, int16_t v) {
    b.push_back(uint8_t(uint16_t(v) >> 8));
    b.push_back(uint8_t(v));
}

// The stored size includes the 8 bytes of tag and size word: a 10-byte payload is written as 18.
void chunk(Bytes& out, const char* tag, const Bytes& payload) {
    out.insert(out.end(), tag, tag + 4);
    putLE32(out, uint32_t(payload.size() + 8));
    out.insert(out.end(), payload.begin(), payload.end());
}

struct History {
    int32_t s1 = 0, s2 = 0;
};

// The decoder's own step for one residual.
int32_t predict(int selector, int shift, int residual, History& h) {
    // Multiplies instead of shifting the residual, which may be negative. Even at shift 0 with
    // full-scale history the sum stays near 30 million, well inside 32 bits.
    const int32_t v = kCoefficients[selector][0] * h.s1 + kCoefficients[selector][1] * h.s2 + residual * (1 << (20 - shift));
    const int32_t sample = std::clamp(v >> 8, -32768, 32767);
    // The clamped sample enters the history, and s1 has to move to s2 before it is replaced.
    h.s2 = h.s1;
    h.s1 = sample;
    return sample;
}

// One coded frame: the predictor and shift with the least squared error, found by trying them all.
void codedFrame(const int16_t* samples, History& h, Bytes& out) {
    int64_t bestError = std::numeric_limits<int64_t>::max();
    int bestSelector = 0, bestShift = 0;
    std::array<int, kFrame> bestResiduals{};
    History bestHistory;
    for (int selector = 0; selector < 4; ++selector)
        for (int shift = 0; shift <= 12; ++shift) {
            // Each of the 52 candidates starts from the same history; h itself stays untouched
            // until a winner is known.
            History trial = h;
            std::array<int, kFrame> residuals{};
            int64_t error = 0;
            for (int j = 0; j < kFrame; ++j) {
                const int32_t predicted = (kCoefficients[selector][0] * trial.s1 + kCoefficients[selector][1] * trial.s2) >> 8;
                // Size of one residual unit in sample values: 4096 at shift 0, 1 at shift 12.
                // Small shifts reach loud jumps, large ones keep fine detail.
                const double step = double(1 << (20 - shift)) / 256.0;
                const int r = std::clamp(int(std::lround((samples[j] - predicted) / step)), -8, 7);
                residuals[j] = r;
                // Measures against the decoded sample and advances trial with it, so rounding
                // errors feed into later predictions just as they will on playback.
                const int64_t d = predict(selector, shift, r, trial) - samples[j];
                error += d * d;
            }
            // Strict comparison keeps the first of equal candidates: silence after a zero history
            // gives selector 0, shift 0.
            if (error < bestError) {
                bestError = error, bestSelector = selector, bestShift = shift;
                bestResiduals = residuals, bestHistory = trial;
            }
        }
    // Selector 2 with shift 9 gives 0x29. The largest value is 0x3C, so this byte cannot be
    // mistaken for the 0xEE of a raw frame. A coded frame takes 15 bytes.
    out.push_back(uint8_t(bestSelector << 4 | bestShift));
    for (int j = 0; j < kFrame; j += 2)
        out.push_back(uint8_t((bestResiduals[j] & 0x0F) << 4 | (bestResiduals[j + 1] & 0x0F)));
    h = bestHistory;
}

// Takes 61 bytes: the marker, two history values with the newest first, then 28 big-endian
// samples.
void rawFrame(const int16_t* samples, History& h, Bytes& out) {
    out.push_back(0xEE);
    // The history the next coded frame predicts from: the last two samples of this one.
    h = {samples[kFrame - 1], samples[kFrame - 2]};
    putBE16(out, int16_t(h.s1));
    putBE16(out, int16_t(h.s2));
    for (int j = 0; j < kFrame; ++j) putBE16(out, samples[j]);
}

// Fields are a tag byte, a length byte and a big-endian value, so a rate of 48000 becomes 84 04 00
// 00 BB 80. The sample count is per channel, read from the first one.
Bytes audioHeader(const ContainerAudio& audio) {
    const uint64_t samples = audio.channels.empty() ? 0 : audio.channels[0].size();
    Bytes b = {'P', 'T', 0, 0, 0xFD};
    auto tag = [&](uint8_t t, uint64_t value, int length) {
        b.push_back(t);
        b.push_back(uint8_t(length));
        for (int i = length - 1; i >= 0; --i) b.push_back(uint8_t(value >> (8 * i)));
    };
    tag(0x80, uint64_t(audio.codec), 1);
    tag(0x82, audio.channels.size(), 1);
    tag(0x84, uint64_t(audio.rate), 4);
    tag(0x85, samples, 4);
    b.push_back(0xFF);
    return b;
}

void fillPicture(AVFrame* frame, int index, int seed) {
    for (int y = 0; y < frame->height; ++y)
        for (int x = 0; x < frame->width; ++x)
            frame->data[0][y * frame->linesize[0] + x] = uint8_t((x + y + index * 4 + seed * 37) & 0xFF);
    // A bright square that walks across the picture, so motion shows.
    const int side = std::min(frame->width, frame->height) / 4;
    // Wraps before the square would cross the right edge: at 160x96 the side is 24 and left stays
    // within 0 to 135.
    const int left = (index * 3 + seed * 11) % std::max(1, frame->width - side);
    for (int y = side; y < 2 * side && y < frame->height; ++y)
        for (int x = left; x < left + side; ++x) frame->data[0][y * frame->linesize[0] + x] = 235;
    // Chroma planes are half size in both directions. Their values stay within 96 to 159 and do
    // not depend on index, so the motion is in the luma.
    for (int plane = 1; plane < 3; ++plane)
        for (int y = 0; y < frame->height / 2; ++y)
            for (int x = 0; x < frame->width / 2; ++x)
                frame->data[plane][y * frame->linesize[plane] + x] = uint8_t(128 + ((x * plane + seed * 16) & 0x3F) - 32);
}

}  // namespace

std::vector<Bytes> encodeMPEG2(int width, int height, int count, int seed) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
    if (!codec) throw std::runtime_error("libavcodec sin codificador MPEG-2");
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = width;
    c->height = height;
    c->time_base = {1, 25};
    c->framerate = {25, 1};
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->gop_size = 12;
    c->max_b_frames = 2;
    c->thread_count = 1;
    // QSCALE asks for a constant quantiser, set through global_quality, in place of a target bit
    // rate.
    c->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_BITEXACT;
    c->global_quality = FF_QP2LAMBDA * 6;
    if (avcodec_open2(c, codec, nullptr) < 0) {
        avcodec_free_context(&c);
        throw std::runtime_error("libavcodec no abre el codificador MPEG-2");
    }
    AVFrame* frame = av_frame_alloc();
    frame->format = c->pix_fmt;
    frame->width = width;
    frame->height = height;
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    std::vector<Bytes> packets;
    // B pictures make the encoder hold frames back, so one sent frame may yield no packet or
    // several. The bytes are copied out before the packet is released.
    auto drain = [&] {
        while (avcodec_receive_packet(c, packet) == 0) {
            packets.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
    };
    for (int i = 0; i < count; ++i) {
        // The encoder may still hold a reference to the previous picture's buffer; this gives the
        // frame a buffer of its own before it is redrawn.
        av_frame_make_writable(frame);
        fillPicture(frame, i, seed);
        frame->pts = i;
        frame->quality = c->global_quality;
        avcodec_send_frame(c, frame);
        drain();
    }
    // A null frame starts the flush; without it and the last drain, the delayed pictures would be
    // lost.
    avcodec_send_frame(c, nullptr);
    drain();
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&c);
    return packets;
}

std::vector<std::vector<int16_t>> toneTrack(int channels, int rate, double seconds, double hertz) {
    // Rounds down to whole frames: 2 s at 48000 Hz gives 3428 frames, or 95984 samples. Channel ch
    // sounds at hertz * (1 + 0.5 * ch), so 440 pairs with 660.
    const size_t frames = size_t(seconds * rate) / kFrame;
    std::vector<std::vector<int16_t>> track(size_t(channels), std::vector<int16_t>(frames * kFrame));
    for (int ch = 0; ch < channels; ++ch)
        for (size_t i = 0; i < track[ch].size(); ++i)
            track[ch][i] = int16_t(std::lround(8000.0 * std::sin(2 * M_PI * hertz * (1 + 0.5 * ch) * double(i) / rate)));
    return track;
}

Bytes container(const std::vector<Bytes>& pictures, const ContainerAudio* audio) {
    Bytes out;
    // The first channel sets the length for all of them, so the others must be at least as long.
    // Null audio leaves this at 0 and the result holds pictures alone.
    const size_t frames = audio && !audio->channels.empty() ? audio->channels[0].size() / kFrame : 0;
    const size_t n = audio ? audio->channels.size() : 0;
    std::vector<History> history(n);
    size_t frameAt = 0;
    for (size_t p = 0; p < pictures.size(); ++p) {
        chunk(out, "MPCh", pictures[p]);
        if (p == 0 && audio && audio->header) chunk(out, "SCHl", audioHeader(*audio));
        // This picture's share of the audio, in whole frames.
        const size_t until = frames * (p + 1) / pictures.size();
        if (until == frameAt) continue;
        // Room for the sample count and one offset per channel; the offsets are filled in as each
        // channel's data begins.
        Bytes block(4 + 4 * n, 0);
        putBE32(block, 0, uint32_t((until - frameAt) * kFrame));
        const size_t table = block.size();
        for (size_t ch = 0; ch < n; ++ch) {
            // Offsets count from the end of this table: the first channel is at 0, and after 68
            // coded frames the second is at 1020.
            putBE32(block, 4 + 4 * ch, uint32_t(block.size() - table));
            for (size_t f = frameAt; f < until; ++f) {
                const int16_t* samples = audio->channels[ch].data() + f * kFrame;
                // f counts from the start of the track, not of the block: rawEvery 40 stores
                // frames 39, 79, 119 raw.
                if (audio->rawEvery > 0 && f % size_t(audio->rawEvery) == size_t(audio->rawEvery) - 1)
                    rawFrame(samples, history[ch], block);
                else
                    codedFrame(samples, history[ch], block);
            }
        }
        chunk(out, "SCDl", block);
        frameAt = until;
    }
    return out;
}

}  // namespace sample
