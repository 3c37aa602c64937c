#pragma once

namespace sorvanne {

// --pad-audio-test: checks the pad speaker's CRC, Opus packets, reports and SBC frames without a
// pad (and the SBC round trip through ffmpeg where it is installed); files go to
// .build/pad-audio-test/. 0 when every check passed.
int runPadAudioTest();

}  // namespace sorvanne
