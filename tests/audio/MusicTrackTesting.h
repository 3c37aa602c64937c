#pragma once

// A small Wayloom project written to a temporary folder, and a track on a channel rendered by hand.

#include "audio/music/MusicTrack.h"
#include "sample-data/SampleMusicStream.h"
#include "support/TempFolder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace sorvanne::test {

using nlohmann::json;

inline json list(std::initializer_list<json> items) {
    json out = json::array();
    for (const json& item : items) out.push_back(item);
    return out;
}

// [wave, section, b3, b4, flags, ref, -, event, branches]
inline json node(int wave, int ref, json branches = json::array(), int b3 = 0, int b4 = 0, int event = 0) {
    return list({wave, 0, b3, b4, 0, ref, 0, event, std::move(branches)});
}
inline json br(int min, int max, int dest) { return list({min, max, dest}); }
inline json eventJson(int id, const std::string& name, json actions) {
    return {{"index", 0}, {"id", id}, {"name", name}, {"actions", std::move(actions)}};
}
inline json act(int type, int sub, int index, int value) { return list({type, sub, index, value}); }
inline json gotoAction(int node) { return act(4, 3, node, 0); }
inline json setAction(int var, int value) { return act(8, 6, var, value); }

// A mono wave of `frames` at 32000 Hz; `ms` is what the index claims (by default its length), and
// a broken one points past the bank's end.
struct MusicSampleSpec {
    int frames = 3200;
    int64_t ms = -1;
    bool broken = false;
};

struct TrackRig : MusicTrackDelegate {
    TempFolder folder;
    std::shared_ptr<MusicProject> project;
    std::shared_ptr<MusicChannel> channel = std::make_shared<MusicChannel>();
    std::unique_ptr<MusicTrack> track;
    std::vector<std::string> lines;
    std::vector<int64_t> parts;
    std::vector<std::pair<int64_t, int64_t>> callbacks;

    // `graph` holds "nodes", "events" and optionally "vars" and "routers".
    TrackRig(json graph, const std::vector<MusicSampleSpec>& samples, bool delegateSet = true) {
        sample::music::Bytes bank;
        json refs = json::array();
        for (const MusicSampleSpec& s : samples) {
            const auto bytes = sample::music::stream({sample::music::PCM(size_t(s.frames), 1000)}, {});
            const int64_t ms = s.ms >= 0 ? s.ms : int64_t(s.frames) * 1000 / 32000;
            const int64_t offset = s.broken ? int64_t(1) << 30 : int64_t(bank.size());
            refs.push_back(list({offset, int64_t(bytes.size()), ms, 32000, 1, s.frames}));
            bank.insert(bank.end(), bytes.begin(), bytes.end());
        }
        folder.write("music/T.mus", std::string(bank.begin(), bank.end()));
        // Events are found through their index.
        for (size_t i = 0; i < graph["events"].size(); ++i) graph["events"][i]["index"] = i;
        graph["name"] = "T";
        graph["mus"] = "T.mus";
        graph["samples"] = refs;
        std::string why;
        project = MusicProject::make(graph, folder / "music", &why);
        if (!project) throw std::runtime_error(why);
        track = std::make_unique<MusicTrack>(project, channel);
        track->trace = [this](const std::string& line) { lines.push_back(line); };
        if (delegateSet) track->delegate = this;
    }

    void musicCallback(MusicTrack&, int64_t id, int64_t param) override { callbacks.emplace_back(id, param); }
    void musicPart(MusicTrack&, int64_t partNode) override { parts.push_back(partNode); }

    // Plays `samples` output samples of the channel.
    void render(int samples) {
        const size_t n = size_t(samples);
        std::vector<float> l(n), r(n);
        channel->render(l.data(), r.data(), samples);
    }
    MusicChannel::Poll poll() { return channel->poll(false); }
    int count(const std::string& text) const {
        return int(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }
};

}  // namespace sorvanne::test
