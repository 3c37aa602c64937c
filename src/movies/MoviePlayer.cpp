/*
 * Loads and decodes a movie on a queue of its own and hands finished pictures to the main thread,
 * which keeps the one that fits the movie clock. The sound is decoded whole before the first
 * picture; pulls of audio then advance a sample position, and the clock follows it. The mutex
 * guards what the threads share and is not recursive, so a method that takes it is called only
 * after the caller has let it go. Playback starts at the first update that finds a picture queued
 * or decoding over.
 */
#include "movies/MoviePlayer.h"

#include "core/Warn.h"
#include "movies/MovieError.h"
#include "platform/Dispatch.h"
#include "platform/audio/AudioGraph.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/AudioSource.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <thread>

namespace sorvanne {

namespace {

// Changes ASCII letters only, so the result does not depend on the locale and bytes of multi-byte
// characters pass through.
std::string upperName(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

// The fastest track the output takes in: one pull of the source per output frame.
constexpr int64_t kMaxAudioRate = int64_t(platform::AudioSource::kMaxPull) * int64_t(platform::AudioGraph::kRate);

void pauseFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

}  // namespace

// Atomic because pullAudio reads it on the audio thread while another thread may set it.
std::atomic<float> MoviePlayer::gainScale{1.0f};

// The name is upper-cased first, so the table needs only exact comparisons: "storyfmv_pin11" gives
// {true, 5.0}, and a name found nowhere here can be skipped from the start.
MoviePlayer::SkipRule MoviePlayer::skipRule(const std::string& name) {
    static constexpr std::array<const char*, 6> kStory = {"STORYFMV_RAC01", "STORYFMV_PIN11", "STORYFMV_BUS12",
                                                          "STORYFMV_QRN06_COH06A", "STORYFMV_DRV08", "STORYFMV_DDA01"};
    const std::string key = upperName(name);
    if (key == "MAROTHLOGO") return {false, 0};
    for (const char* story : kStory)
        if (key == story) return {true, 5.0};
    return {true, 0};
}

// Cues and opener are taken from the library here, on the calling thread, so the queue never
// touches the library itself.
MoviePlayer::MoviePlayer(const MovieInfo& info, const MovieLibrary& library, bool realtime,
                         std::function<double()> uptime)
    : MoviePlayer(info, library.subtitleCues(info), library.opener(info), realtime, std::move(uptime)) {}

MoviePlayer::MoviePlayer(const MovieInfo& info, std::vector<SubtitleCue> cues, MovieLibrary::Opener open,
                         bool realtime, std::function<double()> uptime)
    : info(info), name(info.name), volume(MovieLibrary::volume(info)), cues(std::move(cues)),
      skippable(skipRule(info.name).skippable), skipAfter(skipRule(info.name).skipAfter), realtime(realtime),
      uptime_(uptime ? std::move(uptime) : std::function<double()>(platform::mediaTime)),
      work_(std::make_unique<platform::DispatchQueue>("sorvanne.movie", 1)) {
    // Queued from the body, when every member has been initialised. The opener moves into the
    // closure because the parameter may be gone by the time the load runs.
    work_->async([this, open = std::move(open)] { load(open); });
}

MoviePlayer::~MoviePlayer() {
    // Must come before the wait below: with a full queue and nobody taking pictures, the decode
    // loop would go on pausing for ever.
    stop();
    work_.reset();  // waits for the running load or decode loop, which sees the stop flag
}

bool MoviePlayer::stopRequested() {
    std::lock_guard guard(lock_);
    return stopFlag_;
}

void MoviePlayer::load(const MovieLibrary::Opener& open) {
    std::unique_ptr<MPEG2Decoder> decoder;
    try {
        std::shared_ptr<const MPCFile> mpc = open();
        // Checked before the sound is decoded, so a container without pictures costs no audio
        // work.
        if (mpc->width <= 0 || mpc->pictures.empty())
            throw MovieError("Movies", 4, info.name + ": sin vídeo MPEG-2");
        // The clock is the audio position over the rate: at 0 Hz it would never move. Faster than
        // one source pull per output frame, each output frame costs more pulls, and the mixer
        // holds its lock through them. Such a track is left silent and the movie keeps time as
        // one without audio.
        const bool playable = mpc->sampleRate >= 1 && mpc->sampleRate <= kMaxAudioRate;
        std::vector<std::vector<int16_t>> audio;
        if (playable) audio = mpc->decodeAudio();
        // Decoding a whole track takes time; a stop that arrived meanwhile ends the load before a
        // decoder is built.
        if (stopRequested()) return;
        decoder = std::make_unique<MPEG2Decoder>(mpc);
        // Everything update and the audio thread need is published under one lock, so neither can
        // see the samples without their rate.
        std::lock_guard guard(lock_);
        // A container without audio blocks is simply a silent movie and gets no notice, whatever
        // rate it states.
        if (!playable && !mpc->audioBlocks.empty())
            notice_ =
                "audio a " + std::to_string(mpc->sampleRate) + " Hz, que no se puede reproducir; sigue sin sonido";
        audio_ = std::move(audio);
        // A track left silent keeps the default rate, so the divisions by it elsewhere never meet
        // a zero.
        if (playable) audioRate_ = int(mpc->sampleRate);
        fps_ = mpc->fps;
        videoFrames_ = int(mpc->pictures.size());
        mpc_ = std::move(mpc);
    } catch (const Error& e) {
        // Unwinding has already released the guard of the try block, so the lock can be taken
        // again here.
        std::lock_guard guard(lock_);
        error_ = e.what();
        state_ = State::failed;
        return;
    }
    decodeLoop(*decoder);
}

// The room check and the push take the lock separately. That still holds the queue to kMaxAhead,
// since this loop is the only one that adds pictures. Decoding itself runs unlocked and so does
// not hold up the audio thread.
void MoviePlayer::decodeLoop(MPEG2Decoder& decoder) {
    for (;;) {
        {
            std::unique_lock guard(lock_);
            if (stopFlag_) return;
            if (int(queue_.size()) >= kMaxAhead) {
                // Sleeping with the lock held would keep update from taking the pictures that make
                // room.
                guard.unlock();
                pauseFor(realtime ? 0.003 : 0.0002);
                continue;
            }
        }
        std::optional<MPEG2Decoder::Frame> frame = decoder.nextFrame();
        std::lock_guard guard(lock_);
        // Copied on each turn, the last one included, because other threads read these counts and
        // must not touch the decoder.
        decodeErrors_ = decoder.decodeErrors;
        decodedCount_ = decoder.decoded;
        damaged_ = decoder.damaged;
        if (!frame) {
            decodeDone_ = true;
            return;
        }
        queue_.push_back(std::move(*frame));
    }
}

void MoviePlayer::update() {
    bool queueEmpty, decodeDone;
    State state;
    {
        std::lock_guard guard(lock_);
        state = state_;
        queueEmpty = queue_.empty();
        decodeDone = decodeDone_;
        if (state == State::failed) {
            if (error_) warn("Películas: " + name + ": " + *error_);
            // Cleared once reported, so later updates of a failed movie stay quiet.
            error_.reset();
            return;
        }
        if (notice_) warn("Películas: " + name + ": " + *notice_);
        notice_.reset();
    }
    if (state == State::finished) return;
    if (state == State::loading) {
        // The clock stays at 0 until there is a picture to show, so a slow load does not make the
        // first pictures late.
        if (queueEmpty && !decodeDone) return;
        {
            std::lock_guard guard(lock_);
            state_ = State::playing;
            // Set before the sound starts: until then pullAudio delivers silence and leaves the
            // position where it is.
            started_ = true;
        }
        wallStart_ = uptime_();
        startAudio();
    }

    const double now = clock();
    std::optional<MPEG2Decoder::Frame> taken;
    {
        std::lock_guard guard(lock_);
        // A picture is due up to half a frame early. At 25 fps and clock 1.00 the limit is 1.02:
        // picture 25 (1.00) is taken and picture 26 (1.04) waits. If 23, 24 and 25 are all queued,
        // 25 is kept and two count as skipped.
        while (!queue_.empty() && queue_.front().pts / fps_ <= now + 0.5 / fps_) {
            if (taken) ++skipped;
            taken = std::move(queue_.front());
            queue_.pop_front();
        }
        queueEmpty = queue_.empty();
    }
    if (taken) {
        if (taken->pts <= lastShownPTS) ptsOrderOK = false;
        lastShownPTS = taken->pts;
        // Positive when the picture comes early: picture 26 taken at clock 1.03 with 25 fps leads
        // by 0.01 s.
        const double offset = taken->pts / fps() - now;
        current_ = std::move(taken);
        ++shown;
        maxLead = std::max(maxLead, offset);
        maxLag = std::max(maxLag, -offset);
        sumAbsOffset += std::abs(offset);
        ++samplesOffset;
    }
    // decodeDone was read before the queue was looked at again. Once it is true nothing more is
    // pushed, so an empty queue is final; read the other way round, a last picture could slip in
    // between and be lost.
    if (decodeDone && queueEmpty && now >= duration() - 0.02 && state_ != State::finished) finish();
}

void MoviePlayer::finish() {
    {
        std::lock_guard guard(lock_);
        // A failure is kept, so update can still report it.
        if (state_ != State::failed) state_ = State::finished;
    }
    stop();
}

void MoviePlayer::startAudio() {
    if (!realtime) return;
    int rate;
    {
        std::lock_guard guard(lock_);
        if (audio_.empty()) return;
        rate = audioRate_;
    }
    graph_ = std::make_shared<platform::AudioGraph>();
    // The callback holds a bare pointer to this player, which is why stop detaches the source
    // before the player goes.
    source_ = std::make_shared<platform::AudioSource>(
        double(rate), [this](float* left, float* right, int frames) { pullAudio(left, right, frames); });
    graph_->attach(source_);
    std::string problem;
    output_ = platform::AudioOutput::open(graph_, problem);
    if (!output_) {
        // Without an output nothing pulls the track: keep time on the wall as a silent movie does.
        warn("Películas: la salida de audio no arranca: " + problem);
        wallClock_ = true;
        graph_->detach(source_);
        return;
    }
    outputLatency_ = output_->presentationLatency();
}

double MoviePlayer::clock() const {
    if (!started_) return 0;
    int64_t pos;
    int rate;
    bool withAudio;
    {
        std::lock_guard guard(lock_);
        pos = audioPos_;
        rate = audioRate_;
        withAudio = !audio_.empty();
    }
    // What was pulled is heard only after the output's latency.
    if (withAudio && !wallClock_) return std::max(0.0, double(pos) / rate - outputLatency_);
    return uptime_() - wallStart_;
}

std::optional<std::string> MoviePlayer::subtitle() const {
    if (state_ != State::playing) return std::nullopt;
    const double now = clock();
    // Where cues overlap, the earlier one in the list wins.
    for (const SubtitleCue& cue : cues)
        if (cue.start <= now && now < cue.end) return cue.text;
    return std::nullopt;
}

void MoviePlayer::pullAudio(float* left, float* right, int count) {
    int64_t base = 0;
    bool playing;
    {
        std::lock_guard guard(lock_);
        playing = started_;
        if (playing) {
            // Claims the samples from base to base + count. The copying below needs no lock,
            // because load has written audio_ before started_ can become true.
            base = audioPos_;
            audioPos_ += count;
        }
    }
    if (!playing || audio_.empty()) {
        std::fill(left, left + count, 0.0f);
        std::fill(right, right + count, 0.0f);
        return;
    }
    const std::vector<int16_t>& l = audio_[0];
    // A mono track plays on both sides.
    const std::vector<int16_t>& r = audio_.size() > 1 ? audio_[1] : audio_[0];
    // Read once per pull, so a block has one gain throughout. With volume and scale at 1, sample
    // 16384 becomes 0.5.
    const float gain = volume * gainScale.load() / 32768.0f;
    for (int i = 0; i < count; ++i) {
        const int64_t at = base + i;
        // Past the end of the track comes silence, yet the position keeps growing, so the clock
        // still carries pictures that outlast the sound.
        const bool inside = at < int64_t(l.size());
        left[i] = inside ? gain * l[size_t(at)] : 0.0f;
        right[i] = inside && at < int64_t(r.size()) ? gain * r[size_t(at)] : 0.0f;
    }
}

void MoviePlayer::headlessWait() {
    for (;;) {
        const double due = std::floor(clock() * fps());
        bool wait;
        {
            std::lock_guard guard(lock_);
            // Waits for one picture beyond the current one, as update may take it half a frame
            // early. At 25 fps and clock 1.03, due is 25 and the wait ends once picture 26 is
            // queued, the queue is full or decoding is over.
            const bool needMore = !decodeDone_ && state_ != State::failed && int(queue_.size()) < kMaxAhead &&
                                  (queue_.empty() || queue_.back().pts < due + 1);
            const bool stillLoading = state_ == State::loading && queue_.empty() && !decodeDone_;
            wait = needMore || stillLoading;
        }
        if (!wait) return;
        pauseFor(0.0002);
    }
}

std::map<std::string, MoviePlayer::StatValue> MoviePlayer::stats() const {
    std::lock_guard guard(lock_);
    const double videoSeconds = videoFrames_ / fps_;
    const double audioSeconds = audio_.empty() ? 0 : double(audio_[0].size()) / audioRate_;
    std::map<std::string, StatValue> out;
    out["movie"] = name;
    out["videoFrames"] = videoFrames_;
    out["decoded"] = decodedCount_;
    out["decodeErrors"] = decodeErrors_;
    out["shown"] = shown;
    out["skipped"] = skipped;
    out["videoSeconds"] = videoSeconds;
    out["audioSeconds"] = audioSeconds;
    // Positive when the sound is longer: 10.2 s of audio against 250 pictures at 25 fps give 200.
    out["avLengthDiffMs"] = (audioSeconds - videoSeconds) * 1000;
    out["maxLeadMs"] = maxLead * 1000;
    out["maxLagMs"] = maxLag * 1000;
    if (samplesOffset > 0) out["meanAbsOffsetMs"] = sumAbsOffset / samplesOffset * 1000;
    else out["meanAbsOffsetMs"] = 0;
    out["presentationOrderOK"] = ptsOrderOK;
    return out;
}

// Runs again in the destructor after finish; the pointers are empty by then and only the flag is
// set anew. The lock is released before the output closes, since a pull still under way takes it
// too.
void MoviePlayer::stop() {
    {
        std::lock_guard guard(lock_);
        stopFlag_ = true;
    }
    output_.reset();  // the device stops pulling before the source goes
    if (graph_ && source_) graph_->detach(source_);
    source_.reset();
    graph_.reset();
}

// The longer of sound and pictures, and 0 until the container is loaded.
double MoviePlayer::duration() const {
    std::lock_guard guard(lock_);
    const double audioSeconds = audio_.empty() ? 0 : double(audio_[0].size()) / audioRate_;
    return std::max(audioSeconds, videoFrames_ / fps_);
}

bool MoviePlayer::loaded() const {
    std::lock_guard guard(lock_);
    // Can be true while the state is still loading, as the first picture comes later than the
    // container.
    return mpc_ != nullptr || state_ == State::failed;
}

std::optional<std::string> MoviePlayer::loadError() const {
    std::lock_guard guard(lock_);
    return error_;
}

int MoviePlayer::damaged() const {
    std::lock_guard guard(lock_);
    return damaged_;
}

int MoviePlayer::audioRate() const {
    std::lock_guard guard(lock_);
    return audioRate_;
}

double MoviePlayer::fps() const {
    std::lock_guard guard(lock_);
    return fps_;
}

int MoviePlayer::videoFrames() const {
    std::lock_guard guard(lock_);
    return videoFrames_;
}

}  // namespace sorvanne
