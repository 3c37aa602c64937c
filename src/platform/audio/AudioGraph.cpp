/*
 * Mixes the attached sources into two channel buffers. One lock guards the source list and stays
 * held while the sources add their samples, so a source's addInto must not attach, detach or query
 * on this same graph.
 */
#include "platform/audio/AudioGraph.h"

#include "platform/audio/AudioSource.h"

#include <algorithm>

namespace sorvanne::platform {

void AudioGraph::attach(std::shared_ptr<AudioSource> source) {
    if (!source) return;
    std::lock_guard guard(lock_);
    // A source listed twice would be mixed twice, so attaching it again does nothing.
    if (std::find(sources_.begin(), sources_.end(), source) == sources_.end()) sources_.push_back(std::move(source));
}

void AudioGraph::detach(const std::shared_ptr<AudioSource>& source) {
    std::lock_guard guard(lock_);
    std::erase(sources_, source);
}

bool AudioGraph::attached(const std::shared_ptr<AudioSource>& source) const {
    std::lock_guard guard(lock_);
    return std::find(sources_.begin(), sources_.end(), source) != sources_.end();
}

void AudioGraph::render(float* left, float* right, int frames) {
    if (frames <= 0) return;
    // Cleared first because sources add to the buffers; with none attached the result is silence.
    std::fill_n(left, frames, 0.0f);
    std::fill_n(right, frames, 0.0f);
    std::lock_guard guard(lock_);
    for (const std::shared_ptr<AudioSource>& source : sources_) source->addInto(left, right, frames, kRate);
}

bool AudioGraph::renderOffline(float* left, float* right, int frames) {
    if (frames < 0 || frames > kMaxOfflineFrames) return false;
    render(left, right, frames);
    return true;
}

}  // namespace sorvanne::platform
