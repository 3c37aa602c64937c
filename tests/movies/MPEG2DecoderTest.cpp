#include "movies/MPEG2Decoder.h"
#include "movies/MovieError.h"
#include "movies/MovieBytes.h"
#include "core/FileRead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace sorvanne::test {
namespace {

namespace video = platform::video;

const std::filesystem::path kSampleMovies = std::filesystem::path(SORVANNE_SAMPLE_DIR) / "discs" / "movies";

// A decoder stand-in: the script says which display indexes come out for each packet submitted
// (a negative one: a failed picture); flush hands out `held`.
struct ScriptedPictures : video::PictureDecoder {
    std::vector<std::vector<int>> script;
    std::vector<int> held;
    int* submitted;

    ScriptedPictures(std::vector<std::vector<int>> s, std::vector<int> h, int* count)
        : script(std::move(s)), held(std::move(h)), submitted(count) {}

    static void emit(int pts, const video::PictureSink& out) {
        video::DecodedPicture picture;
        if (pts < 0) picture.status = -1;
        else picture.image = video::BGRAImage{1, 1, {0, 0, 0, 255}}, picture.pts = pts;
        out(std::move(picture));
    }
    bool decode(std::span<const uint8_t>, int64_t, int64_t dts, const video::PictureSink& out) override {
        ++*submitted;
        for (const int pts : script.at(size_t(dts))) emit(pts, out);
        return true;
    }
    void flush(const video::PictureSink& out) override {
        for (const int pts : held) emit(pts, out);
    }
};

struct Drained {
    std::vector<int> frames;
    std::vector<int> submittedAt;  // pictures submitted when each frame was handed out
    int errors = 0, decoded = 0;
    std::vector<int> outputOrder;
};

Drained drain(std::vector<std::vector<int>> script, std::vector<int> held = {}) {
    const auto mpc = std::make_shared<const MPCFile>(stillPictures(int(script.size())));
    int submitted = 0;
    MPEG2Decoder decoder(mpc, std::make_unique<ScriptedPictures>(std::move(script), std::move(held), &submitted));
    decoder.recordOrder = true;
    Drained d;
    while (const auto frame = decoder.nextFrame()) {
        d.frames.push_back(frame->pts);
        d.submittedAt.push_back(submitted);
    }
    EXPECT_FALSE(decoder.nextFrame().has_value());  // nothing after the end
    d.errors = decoder.decodeErrors;
    d.decoded = decoder.decoded;
    d.outputOrder = decoder.outputOrder;
    return d;
}

TEST(MPEG2Decoder, HandsOutOnceAHoleHasSevenImagesWaiting) {
    std::vector<std::vector<int>> script;
    for (int i = 0; i < 20; ++i) script.push_back({i == 3 ? -1 : i});
    const Drained d = drain(script);
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i)
        if (i != 3) expected.push_back(i);
    EXPECT_EQ(d.frames, expected);
    EXPECT_EQ(d.errors, 1);
    EXPECT_EQ(d.decoded, 19);
    // Frame 4 waits for pictures 4…10 behind the hole.
    EXPECT_EQ(d.submittedAt[3], 11);
}

TEST(MPEG2Decoder, DropsImagesThatArriveLateAndHandsOutWhatTheFlushReleases) {
    // Picture 2 brings a second image for index 0, already handed out; the last two come out only
    // at the flush, the final one never.
    const Drained d = drain({{0}, {1}, {0, 2}, {}, {}}, {4, 3});
    EXPECT_EQ(d.frames, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(d.errors, 0);
    EXPECT_EQ(d.decoded, 6);
    EXPECT_EQ(d.outputOrder, (std::vector<int>{0, 1, 0, 2, 4, 3}));

    // At the end a hole is passed without waiting.
    EXPECT_EQ(drain({{0}, {}, {2}}).frames, (std::vector<int>{0, 2}));
}

TEST(MPEG2Decoder, RefusesAStreamWithoutASize) {
    try {
        MPEG2Decoder decoder(std::make_shared<const MPCFile>(stillPictures(2)));
        FAIL() << "no error";
    } catch (const MovieError& e) {
        EXPECT_EQ(e.domain, "MPEG2");
        EXPECT_EQ(std::string(e.what()), "formato MPEG-2 no válido (" + std::to_string(e.code) + ")");
        EXPECT_LT(e.code, 0);
    }
}

TEST(MPEG2Decoder, DecodesBPicturesInDisplayOrder) {
    const auto bytes = readFile(kSampleMovies / "STORYFMV_BLA134_ENGLISH.MPC");
    ASSERT_TRUE(bytes);
    const auto mpc = std::make_shared<const MPCFile>(*bytes);
    ASSERT_EQ(mpc->pictures.size(), 50u);
    std::set<int> types;
    std::vector<int> fileOrder;
    for (const MPCPicture& p : mpc->pictures) types.insert(p.type), fileOrder.push_back(p.pts);
    EXPECT_EQ(types, (std::set<int>{1, 2, 3}));
    EXPECT_FALSE(std::is_sorted(fileOrder.begin(), fileOrder.end()));  // B pictures follow their references

    MPEG2Decoder decoder(mpc);
    decoder.recordOrder = true;
    int expected = 0;
    while (const auto frame = decoder.nextFrame()) {
        EXPECT_EQ(frame->pts, expected++);
        ASSERT_EQ(frame->image.width, mpc->width);
        ASSERT_EQ(frame->image.bgra.size(), size_t(mpc->width) * size_t(mpc->height) * 4);
        EXPECT_EQ(frame->image.bgra[3], 255);
    }
    EXPECT_EQ(expected, 50);
    EXPECT_EQ(decoder.decodeErrors, 0);
    EXPECT_EQ(decoder.decoded, 50);
    EXPECT_EQ(decoder.damaged, 0);
}

TEST(MPEG2Decoder, CountsDamagedPicturesWithoutFailing) {
    const auto bytes = readFile(kSampleMovies / "PSA_ENGLISH.MPC");
    ASSERT_TRUE(bytes);
    MPCFile noise(*bytes);
    // Every byte of the second picture's slices becomes noise.
    const MPCPicture& second = noise.pictures[1];
    for (int64_t i = 16; i < second.size; ++i) noise.data[size_t(second.offset + i)] = uint8_t(i * 131);
    // 300 bytes inverted, spread over the slices of every picture: libavcodec conceals the damage.
    MPCFile flipped(*bytes);
    for (int k = 0; k < 300; ++k) {
        const MPCPicture& picture = flipped.pictures[size_t(k) % flipped.pictures.size()];
        if (picture.size > 40) flipped.data[size_t(picture.offset + 20 + (k * 7) % (picture.size - 20))] ^= 0xFF;
    }
    for (MPCFile* damaged : {&noise, &flipped}) {
        const bool concealed = damaged == &flipped;
        MPEG2Decoder decoder(std::make_shared<const MPCFile>(std::move(*damaged)));
        int frames = 0, last = -1;
        while (const auto frame = decoder.nextFrame()) {
            EXPECT_GT(frame->pts, last);
            last = frame->pts;
            ++frames;
        }
        EXPECT_GE(frames, 20);
        EXPECT_LE(frames + decoder.decodeErrors, 26);
        // What libavcodec patched over is counted, apart from what it lost.
        EXPECT_TRUE(!concealed || decoder.damaged > 0) << decoder.damaged;
    }
}

TEST(MPEG2Decoder, HandsOutNoPictureOfAnotherSizeThanDeclared) {
    auto bytes = readFile(kSampleMovies / "PSA_ENGLISH.MPC");
    ASSERT_TRUE(bytes);
    // The first sequence header now declares 64×32; the stream's later ones still say 160×96.
    const uint8_t start[] = {0, 0, 1, 0xB3};
    const auto at = std::search(bytes->begin(), bytes->end(), std::begin(start), std::end(start)) - bytes->begin();
    ASSERT_LT(size_t(at), bytes->size());
    (*bytes)[size_t(at) + 4] = 64 >> 4;
    (*bytes)[size_t(at) + 5] = 0;
    (*bytes)[size_t(at) + 6] = 32;
    const auto mpc = std::make_shared<const MPCFile>(*bytes);
    ASSERT_EQ(mpc->width, 64);
    MPEG2Decoder decoder(mpc);
    while (const auto frame = decoder.nextFrame()) {
        EXPECT_EQ(frame->image.width, 64);
        EXPECT_EQ(frame->image.height, 32);
    }
    EXPECT_GT(decoder.decodeErrors, 0);
}

}  // namespace
}  // namespace sorvanne::test
