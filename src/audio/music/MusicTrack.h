#pragma once

#include "audio/music/MusicChannel.h"
#include "audio/music/MusicLibrary.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

class MusicTrack;

// How a track tells its owner (the music director) of the game callbacks of its programs and of
// every segment that starts.
class MusicTrackDelegate {
public:
    virtual ~MusicTrackDelegate() = default;
    virtual void musicCallback(MusicTrack& track, int64_t id, int64_t param) = 0;
    // `partNode` is the `ref` of the started segment's node.
    virtual void musicPart(MusicTrack& track, int64_t partNode) = 0;
};

// One Wayloom project played on one channel: walks the node graph ahead of the audio, queueing each
// wave node's decoded wave so segments follow without a gap, and runs the event programs. Frame
// thread, except the decode cache, which the decode queue fills too.
class MusicTrack {
public:
    // A wave longer than this decodes on the decode queue.
    static constexpr int64_t kBackgroundDecodeMs = 4000;
    static constexpr int64_t kCacheBytes = 96 << 20;
    static constexpr int kPasses = 64;
    static constexpr int kSteps = 64;
    // Posted events nest at most this deep; a program that posts itself would recurse for ever.
    static constexpr int kMaxEventDepth = 16;
    // Programs run for one outside post at most; programs posting several events each would
    // otherwise multiply at every level.
    static constexpr int kMaxEventRuns = 1024;

    // Every wave decodes on the calling thread (tests and the offline test).
    static std::atomic<bool> synchronousDecode;

    MusicTrack(std::shared_ptr<const MusicProject> project, std::shared_ptr<MusicChannel> channel);
    ~MusicTrack();
    MusicTrack(const MusicTrack&) = delete;
    MusicTrack& operator=(const MusicTrack&) = delete;

    void update(double dt);
    // Runs event `id`'s program at once; false when the project has no such event.
    bool event(int64_t id);
    void setVar(const std::string& named, int64_t value);
    void stop(double fadeMs);

    const MusicProject& project() const { return *project_; }
    MusicChannel& channel() { return *channel_; }

    MusicTrackDelegate* delegate = nullptr;
    int control = 0;
    std::vector<int64_t> vars;
    int64_t partNode = 0;
    float volume = 127;
    bool stopped = true;
    std::function<void(const std::string&)> trace;
    // How far ahead of the output the next segment is queued: one segment at this, as many as
    // reach a longer one (the director stretches it while frames run long).
    static constexpr double kLookahead = 0.6;
    double lookahead = kLookahead;

private:
    using Actions = std::vector<std::vector<int64_t>>;
    struct Cond {
        bool active = true, taken = false, parentActive = true;
    };
    struct Suspended {
        const Actions* actions = nullptr;  // the project's, which the track keeps alive
        size_t pc = 0;
        std::vector<Cond> conds;
        double resume = 0;
        std::string name;
    };
    enum class Wave { ready, pending, failed };
    struct Cache;

    void log(const std::string& text) const;
    void run(const Actions& actions, size_t pc, std::vector<Cond> conds, const std::string& name);
    bool condition(const std::vector<int64_t>& action, std::vector<Cond>& conds);
    void gotoNode(int64_t node);
    void reportStarted();
    // One scheduling pass; false when the passes end for this frame.
    bool schedule();
    std::optional<int64_t> branch(const MusicNode& node) const;
    bool validNode(int64_t n) const { return n >= 0 && uint64_t(n) < project_->nodes.size(); }
    Wave pcm(int64_t wave, std::shared_ptr<const MusicPCM>& out);

    std::shared_ptr<const MusicProject> project_;
    std::shared_ptr<MusicChannel> channel_;
    int nextID_ = 1;
    std::optional<int64_t> cursor_;
    bool cursorIsMarker_ = false;
    std::optional<int64_t> startAt_;
    std::optional<int64_t> pendingGoto_;
    std::vector<Suspended> programs_;
    double clock_ = 0;
    int eventDepth_ = 0;
    int eventRuns_ = 0;
    bool depthTraced_ = false;
    std::shared_ptr<Cache> cache_;  // the decode jobs hold it weakly
};

}  // namespace sorvanne
