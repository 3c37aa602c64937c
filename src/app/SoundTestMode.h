#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

class VarnoData;

// The sound modes that drive a car, offered the raw command line before option parsing.
namespace SFXTests {

// --sound-live [s] and --sound-test [CAR]: the exit status, none when neither is asked for.
std::optional<int> handleDrive(const std::vector<std::string>& arguments);

// The car at full throttle through the sound card for `seconds` of wall-clock time.
int live(const std::vector<std::string>& arguments, double seconds);
// The car through the drive script and a police pass-by, rendered offline, measured and written
// to .build/sound-test/<CAR>.wav.
int test(const std::vector<std::string>& arguments, const std::string& car);

// The lag in lo…hi with the highest normalised autocorrelation; lo when there are too few samples.
int period(const std::vector<float>& samples, int lo, int hi);
// The synthesiser's output pitch at four RPMs of the bank, measured by autocorrelation: one line.
std::string varnoPitchCheck(const std::shared_ptr<const VarnoData>& bank, const std::string& label);

}  // namespace SFXTests
}  // namespace sorvanne
