#include "audio/sfx/SFXMixer.h"

#include "platform/audio/AudioSource.h"

#include <algorithm>
#include <cmath>

namespace sorvanne {
namespace {

constexpr float kUnfiltered = 19000;
constexpr float kLowestCutoff = 40;
constexpr float kClipKnee = 0.8f;

float softClip(float v) {
    // Gains and levels from the data are taken as they stand; where they overflow into infinities
    // that cancel, the frame is silent rather than NaN.
    if (std::isnan(v)) return 0;
    const float a = std::fabs(v);
    if (a < kClipKnee) return v;
    // In single precision tanh reaches 1 from about 9 on: kept below 1 so the output never
    // reaches full scale.
    const float shaped = std::min(kClipKnee + 0.2f * std::tanh((a - kClipKnee) / 0.2f), 0.99999994f);
    return v > 0 ? shaped : -shaped;
}

}  // namespace

SFXMixer::SFXMixer(double rate) : outRate(rate), scratch(4096) {}

void SFXMixer::add(std::shared_ptr<SFXVoice> voice) {
    std::lock_guard guard(lock);
    voices.push_back(std::move(voice));
}

void SFXMixer::render(float* left, float* right, int n) {
    if (n <= 0) {
        peak = 0;
        return;
    }
    std::fill(left, left + n, 0.0f);
    std::fill(right, right + n, 0.0f);
    float targetMaster;
    {
        std::lock_guard guard(lock);
        std::erase_if(voices, [](const std::shared_ptr<SFXVoice>& v) {
            return v->finished || (v->params.stop && v->live.gainL == 0 && v->live.gainR == 0);
        });
        if (news.capacity() < voices.size()) news.reserve(voices.size() + 64);
        if (rendering.capacity() < voices.size()) rendering.reserve(voices.size() + 64);
        news.clear();
        for (const std::shared_ptr<SFXVoice>& v : voices) {
            SFXVoiceParams p = v->params;
            if (p.stop) p.gainL = p.gainR = 0;
            news.push_back(p);
        }
        // A copy, not the list itself: the frame thread may change the list as soon as the lock
        // is released, and a voice it drops must live until this block is done with it.
        rendering.assign(voices.begin(), voices.end());
        targetMaster = muted ? 0.0f : master;
    }
    if (scratch.size() < size_t(n)) scratch.assign(size_t(n), 0.0f);

    for (size_t k = 0; k < rendering.size(); ++k) {
        SFXVoice& v = *rendering[k];
        const SFXVoiceParams& N = news[k];
        const SFXVoiceParams& from = v.started ? v.live : N;
        const float gainL0 = from.gainL, gainR0 = from.gainR, pitch0 = from.pitch;
        v.live = N;
        v.started = true;
        // Engine voices always render: their synthesis keeps running while silent.
        if (gainL0 == 0 && gainR0 == 0 && N.gainL == 0 && N.gainR == 0 && !dynamic_cast<SFXVarnoVoice*>(&v)) {
            if (N.stop) v.finished = true;
            continue;
        }
        std::fill(scratch.begin(), scratch.begin() + n, 0.0f);
        if (!v.renderMono(scratch.data(), n, outRate, pitch0, N.pitch)) v.finished = true;
        const bool filtering = N.lowpass < kUnfiltered;
        const float c = filtering ? 1.0f - std::exp(-6.283185f * std::max(N.lowpass, kLowestCutoff) / float(outRate)) : 0.0f;
        const float dL = (N.gainL - gainL0) / float(n), dR = (N.gainR - gainR0) / float(n);
        float gL = gainL0, gR = gainR0;
        float lp = v.lpL;
        double heard = 0;
        for (int i = 0; i < n; ++i) {
            float x = scratch[size_t(i)];
            if (filtering) {
                lp += c * (x - lp);
                x = lp;
            }
            const float l = gL * x, r = gR * x;
            left[i] += l;
            right[i] += r;
            heard += double(l * l + r * r);
            gL += dL;
            gR += dR;
        }
        v.heard += heard / 2;
        v.lpL = lp;
        // A stopped voice has played its fade-out block.
        if (N.stop) v.finished = true;
    }
    // A voice the frame thread dropped during the block goes with this.
    rendering.clear();

    const float dm = (targetMaster - liveMaster) / float(n);
    float m = liveMaster, blockPeak = 0;
    for (int i = 0; i < n; ++i) {
        blockPeak = std::max({blockPeak, std::fabs(left[i]), std::fabs(right[i])});
        left[i] = softClip(m * left[i]);
        right[i] = softClip(m * right[i]);
        m += dm;
    }
    liveMaster = targetMaster;
    peak.store(blockPeak);
}

std::shared_ptr<platform::AudioSource> SFXMixer::makeNode() {
    return std::make_shared<platform::AudioSource>(outRate, [weak = weak_from_this()](float* left, float* right, int frames) {
        const std::shared_ptr<SFXMixer> m = weak.lock();
        if (!m || !left || !right) return;
        for (int done = 0; done < frames;) {
            const int chunk = std::min(kChunk, frames - done);
            m->render(left + done, right + done, chunk);
            done += chunk;
        }
    });
}

}  // namespace sorvanne
