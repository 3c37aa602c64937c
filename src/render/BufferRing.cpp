/*
 * Frees a ring entry by clearing its flag in a completion handler, whose captured pointer keeps
 * the flag alive.
 */
#include "render/BufferRing.h"

#include "platform/gpu/CommandBuffer.h"

namespace sorvanne {

void releaseOnCompletion(platform::gpu::CommandBuffer& commandBuffer, std::shared_ptr<std::atomic<bool>> inFlight) {
    commandBuffer.addCompletedHandler([inFlight = std::move(inFlight)](platform::gpu::CommandBuffer&) {
        inFlight->store(false);
    });
}

}  // namespace sorvanne
