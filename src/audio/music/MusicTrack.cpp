/*
 * Walks a music project's node graph a little ahead of the audio, turning nodes into queued waves,
 * and interprets the action lists of its events. Each update first resumes programs whose delay
 * has run out, then reports segments that have started, then schedules until the channel has
 * enough queued. The two halves meet in a few fields: actions request jumps, which scheduling
 * picks up through startAt_ and pendingGoto_, while event nodes met on the walk run programs in
 * turn. Long waves decode on a background queue, so a walk may pause at a node and retry later.
 */
#include "audio/music/MusicTrack.h"

#include "core/TextFormat.h"
#include "platform/Dispatch.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <unordered_map>

namespace sorvanne {
namespace {

// Shared by every track, so one long wave decodes in the background at a time.
platform::DispatchQueue& decodeQueue() {
    static platform::DispatchQueue queue("sorvanne.music.decode", 1);
    return queue;
}

}  // namespace

std::atomic<bool> MusicTrack::synchronousDecode{false};

// The lock guards all four collections, since the frame thread and the decode job both use them. A
// background decode holds its wave in `decoding` until the job moves it to `waves` or `failed`.
struct MusicTrack::Cache {
    std::mutex lock;
    std::unordered_map<int64_t, std::shared_ptr<const MusicPCM>> waves;
    std::vector<int64_t> order;  // oldest first
    std::set<int64_t> decoding, failed;

    // Under lock. Evicts by entry order until the waves fit, keeping at least the newest.
    void store(int64_t wave, std::shared_ptr<const MusicPCM> pcm) {
        waves[wave] = std::move(pcm);
        order.push_back(wave);
        auto bytes = [&](int64_t w) {
            const auto it = waves.find(w);
            return it == waves.end() ? int64_t(0) : 4 * it->second->length();
        };
        int64_t total = 0;
        for (int64_t w : order) total += bytes(w);
        // Two waves of 60 MiB total 120, over the limit of 96, so the older goes; a single wave of
        // 120 MiB stays. A cache hit does not renew a wave's place in the order.
        while (total > kCacheBytes && order.size() >= 2) {
            const int64_t oldest = order.front();
            total -= bytes(oldest);
            // Drops only the cache's reference: a wave already handed to the channel lives on
            // through its shared pointer.
            waves.erase(oldest);
            order.erase(order.begin());
        }
    }
};

MusicTrack::MusicTrack(std::shared_ptr<const MusicProject> project, std::shared_ptr<MusicChannel> channel)
    : project_(std::move(project)), channel_(std::move(channel)), cache_(std::make_shared<Cache>()) {
    // Copied in the project's order, because actions address variables by index and setVar maps a
    // name to the same position.
    for (const auto& [name, value] : project_->vars) vars.push_back(value);
    if (vars.size() < 8) vars.resize(8, 0);
}

MusicTrack::~MusicTrack() = default;

void MusicTrack::log(const std::string& text) const {
    if (trace) trace(project_->name + text);
}

void MusicTrack::update(double dt) {
    clock_ += dt;
    // Due programs are moved out before any runs, since run() may append a new suspension to
    // programs_ while this list is being walked.
    std::vector<Suspended> due;
    std::erase_if(programs_, [&](Suspended& p) {
        if (p.resume > clock_) return false;
        due.push_back(std::move(p));
        return true;
    });
    for (Suspended& p : due) run(*p.actions, p.pc, std::move(p.conds), p.name);
    reportStarted();
    // A true result means the state moved on and another pass may queue more; the limit bounds the
    // work of one update.
    for (int pass = 0; pass < kPasses; ++pass)
        if (!schedule()) return;
}

void MusicTrack::reportStarted() {
    const MusicChannel::Poll poll = channel_->poll(true);
    for (const auto& [id, node] : poll.started) {
        if (!validNode(node)) continue;
        const int64_t ref = project_->nodes[size_t(node)].ref;
        // Only a change of part is logged, but the delegate hears of every valid start, repeats
        // included.
        if (ref != partNode) {
            partNode = ref;
            log(format(": parte → nodo %lld", (long long)ref));
        }
        if (delegate) delegate->musicPart(*this, ref);
    }
}

// Picks the way out of a node by `control`; nullopt only when it has no branches. Ranges exclude
// min and include max, and the first match wins. With b3 at 248 control is ignored and the branch
// with the highest max is taken.
std::optional<int64_t> MusicTrack::branch(const MusicNode& node) const {
    const auto& bs = node.branches;
    if (bs.empty()) return std::nullopt;
    if (node.b3 == 248) {
        const MusicBranch* best = &bs.front();
        for (const MusicBranch& b : bs)
            if (b.max > best->max) best = &b;
        return best->dest;
    }
    const int64_t c = control;
    for (const MusicBranch& b : bs)
        if (b.min < c && c <= b.max) return b.dest;
    const MusicBranch* nearest = nullptr;
    // Bounds span all of 64 bits, and so may the distance to them.
    __int128 bestDistance = 0;
    for (const MusicBranch& b : bs) {
        // The 1 accounts for the exclusive min. With control 50 and ranges 0 to 40 and 60 to 100,
        // the distances are 10 and 11, so the first is taken; ties keep the earlier branch.
        const __int128 d = b.min >= c ? __int128(b.min) - c + 1 : __int128(c) - b.max;
        if (!nearest || d < bestDistance) nearest = &b, bestDistance = d;
    }
    return nearest->dest;
}

// Chooses the node to start from, in order of precedence: startAt_, a pending goto, then the
// cursor's own successor. It then walks until a wave is queued or the walk must wait or end.
bool MusicTrack::schedule() {
    const MusicChannel::Poll poll = channel_->poll(false);
    const bool playing = poll.playing.has_value();
    // One segment waits behind the playing one; a look-ahead stretched by long frames queues as
    // many as it takes to cover it.
    const bool deep = lookahead > kLookahead;
    if ((poll.queued > 0 && !deep) || (playing && poll.remaining > lookahead)) return false;

    int64_t n = 0;
    if (startAt_) {
        n = *startAt_;
        startAt_.reset();
        cursorIsMarker_ = false;
    } else if (pendingGoto_) {
        const int64_t target = *pendingGoto_;
        pendingGoto_.reset();
        n = target;
        if (cursor_ && !cursorIsMarker_ && validNode(*cursor_)) {
            const MusicNode& at = project_->nodes[size_t(*cursor_)];
            // A wave node's b4 is a 1-based router index. If that router pairs the target with a
            // via node, the walk enters there instead: with b4 of 2, routers[1] holding 7 to 12
            // turns a goto 12 into a start at 7.
            if (at.wave > 0 && at.b4 >= 1 && uint64_t(at.b4) <= project_->routers.size()) {
                for (const auto& [via, to] : project_->routers[size_t(at.b4 - 1)])
                    if (to == target) {
                        n = via;
                        log(format(": router %lld: onda %lld → paso %lld → %lld", (long long)(at.b4 - 1),
                                   (long long)*cursor_, (long long)via, (long long)target));
                        break;
                    }
            }
        }
        cursorIsMarker_ = false;
    } else if (!cursor_) {
        if (!playing && !stopped) {
            stopped = true;
            log(": fin");
        }
        return false;
    } else if (cursorIsMarker_) {
        // The marker is a node that has to wait for silence, so it is tried again from itself
        // rather than from its successor.
        if (playing) return false;
        n = *cursor_;
        cursorIsMarker_ = false;
    } else {
        const std::optional<int64_t> next = validNode(*cursor_) ? branch(project_->nodes[size_t(*cursor_)]) : std::nullopt;
        if (!next) {
            cursor_.reset();
            return true;
        }
        n = *next;
    }

    // Bounded because nodes without a wave can branch in a circle and would otherwise hold the
    // frame thread.
    for (int step = 0; step < kSteps; ++step) {
        if (!validNode(n)) {
            cursor_.reset();
            if (!playing) {
                stopped = true;
                log(format(": fin (nodo %lld)", (long long)n));
            }
            return false;
        }
        const MusicNode& node = project_->nodes[size_t(n)];
        if (node.wave > 0) {
            // Node waves count from 1 and samples from 0, so wave 5 plays sample 4.
            const int64_t wave = node.wave - 1;
            std::shared_ptr<const MusicPCM> pcm;
            switch (this->pcm(wave, pcm)) {
            case Wave::pending:
                // Keeps this node as the start of a later update, which asks for the wave again.
                startAt_ = n;
                return false;
            case Wave::failed:
                log(format(": muestra %lld ilegible", (long long)wave));
                // Ends the walk but leaves `stopped` alone; a later update sets it once nothing
                // plays.
                cursor_.reset();
                return false;
            case Wave::ready:
                break;
            }
            // Worked out before the pcm is moved into the queue.
            const double seconds = pcm->rate > 0 ? double(pcm->length()) / double(pcm->rate) : 0;
            // A valid node number is below the node count.
            channel_->enqueue({nextID_++, int(n), std::move(pcm), 0});
            cursor_ = n;
            cursorIsMarker_ = false;
            stopped = false;
            log(format(": onda %lld (muestra %lld, %.1f s) · control %d", (long long)n, (long long)wave, seconds, control));
            return true;
        }
        if (node.wave == 0) {
            n = branch(node).value_or(-1);
            continue;
        }
        // Negative nodes act only in silence, so an event or an end does not come while the
        // previous segment still sounds.
        if (playing) {
            cursor_ = n;
            cursorIsMarker_ = true;
            return false;
        }
        if (node.wave == -3) {
            cursor_ = n;
            if (node.event != 0) event(node.event);
            // The event's program may have moved the track: a jump is taken up by the next pass,
            // and a cleared cursor means the track was halted, so this node's branch must not be
            // followed.
            if (startAt_ || pendingGoto_) return true;
            if (!cursor_) return false;
            n = branch(node).value_or(-1);
            continue;
        }
        const std::optional<int64_t> next = branch(node);
        if (!next) {
            cursor_.reset();
            if (!stopped) {
                stopped = true;
                log(format(": fin (nodo %lld)", (long long)n));
            }
            return false;
        }
        n = *next;
    }
    return false;
}

MusicTrack::Wave MusicTrack::pcm(int64_t wave, std::shared_ptr<const MusicPCM>& out) {
    {
        std::lock_guard guard(cache_->lock);
        if (const auto it = cache_->waves.find(wave); it != cache_->waves.end()) {
            out = it->second;
            return Wave::ready;
        }
        if (cache_->decoding.contains(wave)) return Wave::pending;
        if (cache_->failed.contains(wave)) return Wave::failed;
    }
    const bool valid = wave >= 0 && uint64_t(wave) < project_->samples.size();
    if (valid && project_->samples[size_t(wave)].ms > kBackgroundDecodeMs && !synchronousDecode) {
        {
            std::lock_guard guard(cache_->lock);
            // Marked before the job is posted, so that further requests return pending instead of
            // posting a second decode.
            cache_->decoding.insert(wave);
        }
        // The job owns the project but holds the cache weakly, so a track can be destroyed
        // meanwhile and the result is dropped. Decoding runs outside the lock, which keeps the
        // frame thread's lookups short.
        decodeQueue().async([project = project_, wave, weak = std::weak_ptr<Cache>(cache_)] {
            std::optional<MusicPCM> decoded = project->decode(wave);
            const std::shared_ptr<Cache> cache = weak.lock();
            if (!cache) return;
            std::lock_guard guard(cache->lock);
            cache->decoding.erase(wave);
            if (decoded)
                cache->store(wave, std::make_shared<const MusicPCM>(std::move(*decoded)));
            else
                cache->failed.insert(wave);
        });
        return Wave::pending;
    }
    std::optional<MusicPCM> decoded = valid ? project_->decode(wave) : std::nullopt;
    // Not marked failed: the next walk through this node decodes it again.
    if (!decoded) return Wave::failed;
    std::lock_guard guard(cache_->lock);
    out = std::make_shared<const MusicPCM>(std::move(*decoded));
    cache_->store(wave, out);
    return Wave::ready;
}

void MusicTrack::stop(double fadeMs) {
    channel_->stop(fadeMs);
    // Suspended programs go too; otherwise one could resume later and start the music again.
    programs_.clear();
    cursor_.reset();
    cursorIsMarker_ = false;
    startAt_.reset();
    pendingGoto_.reset();
    stopped = true;
}

bool MusicTrack::event(int64_t id) {
    const int low = int(id & 0xFFFFFF);
    const MusicEventDef* def = project_->event(id);
    if (!def) {
        log(format(": evento 0x%x no existe", unsigned(low)));
        return false;
    }
    log(def->name.empty() ? format(": evento 0x%x", unsigned(def->id)) : ": evento " + def->name);
    // The run count covers the whole tree of one outside post and clears when the depth returns to
    // zero. Programs posting two events each could reach 65,535 runs in 16 levels. A refused event
    // still returns true, as it exists.
    if (eventDepth_ >= kMaxEventDepth || eventRuns_ >= kMaxEventRuns) {
        if (!depthTraced_) {
            depthTraced_ = true;
            log(format(": eventos anidados más de %d veces; 0x%x no se ejecuta", kMaxEventDepth, unsigned(low)));
        }
        return true;
    }
    ++eventDepth_;
    ++eventRuns_;
    run(def->actions, 0, {}, def->name);
    if (--eventDepth_ == 0) depthTraced_ = false, eventRuns_ = 0;
    return true;
}

void MusicTrack::setVar(const std::string& named, int64_t value) {
    const auto& defs = project_->vars;
    for (size_t i = 0; i < defs.size(); ++i)
        if (defs[i].first == named) {
            if (i < vars.size()) vars[i] = value;
            return;
        }
}

// Keeps a stack of nested conditions. The high part of `sub` selects the operation: 9 and 17 open
// a level on equal or unequal, 10 and 18 are its else-if forms, and 0x40 closes it. The action
// needs four values, which run() checks.
bool MusicTrack::condition(const std::vector<int64_t>& a, std::vector<Cond>& conds) {
    const int64_t sub = a[1], index = a[2], value = a[3];
    if (sub == 0x40) {
        if (!conds.empty()) conds.pop_back();
        return true;
    }
    int64_t operand = 0;
    // A low nibble of 13 reads the track's state instead of a variable: index 3 gives the current
    // part, index 4 gives 0 when stopped and 1 otherwise.
    if ((sub & 15) == 13)
        operand = index == 3 ? partNode : index == 4 ? (stopped ? 0 : 1) : 0;
    else
        operand = index >= 0 && uint64_t(index) < vars.size() ? vars[size_t(index)] : 0;
    const bool parent = conds.empty() || conds.back().active;
    switch (sub >> 4) {
    case 9:
    case 17: {
        const bool test = (operand == value) == ((sub >> 4) == 9);
        conds.push_back({parent && test, test, parent});
        return true;
    }
    case 10:
    case 18: {
        if (conds.empty()) return true;
        const bool test = (operand == value) == ((sub >> 4) == 10);
        Cond& top = conds.back();
        // Must come before `taken` is updated, or a matching branch would shut itself out. Once
        // one branch has matched, later ones stay inactive even if their test holds.
        top.active = !top.taken && test && top.parentActive;
        top.taken = top.taken || test;
        return true;
    }
    default:
        log(format(": condición desconocida 0x%s%llx", sub < 0 ? "-" : "",
                   (unsigned long long)(sub < 0 ? 0 - uint64_t(sub) : uint64_t(sub))));
        return false;
    }
}

void MusicTrack::gotoNode(int64_t node) {
    const MusicChannel::Poll poll = channel_->poll(false);
    if (!poll.playing && poll.queued == 0) {
        startAt_ = node;
        pendingGoto_.reset();
    } else {
        pendingGoto_ = node;
        {
            std::lock_guard guard(channel_->lock);
            // The playing segment is kept, but those queued behind it would delay the jump.
            channel_->queued.clear();
        }
        if (poll.playing) {
            // Moves the cursor back from the queued-ahead node to the one being heard, so the
            // router lookup starts from the right wave.
            cursor_ = poll.playing->second;
            cursorIsMarker_ = false;
        }
    }
    stopped = false;
}

void MusicTrack::run(const Actions& actions, size_t pc, std::vector<Cond> conds, const std::string& name) {
    for (; pc < actions.size(); ++pc) {
        const std::vector<int64_t>& a = actions[pc];
        if (a.size() < 4) continue;
        const int64_t type = a[0], sub = a[1], index = a[2], value = a[3];
        // Handled even inside an inactive block, so that each nested opening still pairs with its
        // close.
        if (type == 1) {
            condition(a, conds);
            continue;
        }
        if (!conds.empty() && !conds.back().active) continue;
        if (type == 2 && sub == 12) {
            // The delay is in milliseconds of the track's clock: 1500 resumes 1.5 seconds on, at
            // the next action and with the same condition stack.
            programs_.push_back({&actions, pc + 1, std::move(conds), clock_ + double(index) / 1000.0, name});
            return;
        } else if (type == 4 && sub == 3) {
            gotoNode(index);
        } else if (type == 4 && sub == 15) {
            // Unlike stop(), this keeps suspended programs, and the rest of this action list still
            // runs, so a later action can start a new node.
            channel_->stop(25);
            cursor_.reset();
            cursorIsMarker_ = false;
            startAt_.reset();
            pendingGoto_.reset();
        } else if (type == 5 && sub == 12) {
            volume = float(index & 255);
            std::lock_guard guard(channel_->lock);
            MusicChannel& ch = *channel_;
            ch.target = volume / 127.0f;
            if (value <= 0) {
                ch.gain = ch.target;
                ch.step = 0;
            } else {
                // The gain change is spread over the samples of the fade: from 1 to 64/127 in 500
                // ms at a rate of 48000 is about -0.496 over 24000 steps.
                ch.step = float((ch.target - ch.gain) / (double(value) / 1000.0 * ch.outRate));
            }
        } else if (type == 8 && sub == 6) {
            if (index >= 0 && uint64_t(index) < vars.size()) vars[size_t(index)] = value;
        } else if (type == 8 && sub == 13) {
            volume = float(index);
            std::lock_guard guard(channel_->lock);
            channel_->gain = channel_->target = std::max(float(index) / 127.0f, 0.0f);
            channel_->step = 0;
        } else if (type == 9 && sub == 0) {
            // Only the low 24 bits name an event; the bits shifted out of 64 are dropped.
            const int64_t e = int64_t(uint64_t(index) | uint64_t(value) << 16);
            if ((e & 0xFFFFFF) != 0) event(e);
        } else if (type == 13 && sub == 15) {
            log(format(": llamada al juego %lld/%lld", (long long)value, (long long)index));
            if (delegate) delegate->musicCallback(*this, value, index);
        }
    }
}

}  // namespace sorvanne
