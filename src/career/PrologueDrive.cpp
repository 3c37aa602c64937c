// The prologue after the arrest: waiting at the car lot for a purchase, then the scripted drive to
// the safehouse and the game actions its script reaches.
#include "career/Prologue.h"

#include "ai/AIConfig.h"
#include "career/Career.h"
#include "career/StoryText.h"
#include "core/TextFormat.h"
#include "script/ScriptActivity.h"

#include <cmath>

namespace sorvanne {
namespace {

// A coordinate cut to whole metres, as the drive's log shows it.
std::string wholeMetres(float v) {
    // The cast cuts toward zero, so -12.7 gives "-12". It is undefined for values that long long
    // cannot hold, so NaN, infinities and magnitudes from 1e15 up go to the formatter.
    if (std::isfinite(v) && std::fabs(v) < 1e15f) return std::to_string((long long)v);
    return format("%.0f", double(v));
}

}  // namespace

// Any car in the save leads straight to the drive. Otherwise the waiting flag is set even without
// a front end, where only the message is skipped.
void Prologue::afterCarLot() {
    if (!Career::shared().save.cars.empty()) {
        waitingForCar_ = false;
        startDriveToSafehouse();
        return;
    }
    waitingForCar_ = true;
    if (!host_.showMessage) return;
    StoryText::assets = host_.assets ? host_.assets() : nullptr;
    host_.showMessage({RaceHUDMessage::Custom{StoryText::es() ? "Sin coche: compra uno en el concesionario"
                                                               : "No car: buy one at the car lot"}});
}

// Does nothing while a drive exists, without an engine, or when the scripts do not load.
void Prologue::startDriveToSafehouse() {
    if (drive_ || !host_.engine) return;
    std::shared_ptr<const ScriptLibrary> lib = host_.scripts ? host_.scripts() : nullptr;
    if (!lib) return;
    StoryText::assets = host_.assets ? host_.assets() : nullptr;
    drive_ = std::make_unique<ScriptActivity>(kDriveActivity, std::move(lib), driveActions(), true);
    log(std::string("Prólogo: al garaje (") + kDriveActivity + ")");
    step("drive");
    // Entered only once drive_ is set, so actions the script reaches during this call already find
    // driving() true.
    drive_->enter("initial");
}

// The actions capture the prologue and look up host_ when they run, not when they are made here.
ScriptActions Prologue::driveActions() {
    ScriptActions a;
    a.log = [this](const std::string& line) { log(line); };
    a.setCopsEnabled = [](bool on) { AIConfig::police = on; };
    a.sms = [this](int64_t n) {
        if (host_.showMessage) host_.showMessage({RaceHUDMessage::Custom{StoryText::sms(n)}});
        log("  guion: SMS " + std::to_string(n));
    };
    // Only switching off acts, by clearing the marker; a target arrives through navigateTo.
    a.showGPS = [this](bool on) {
        if (!on && host_.setNextCheckpoint) host_.setNextCheckpoint(std::nullopt);
    };
    a.navigateTo = [this](std::optional<glm::vec3> target) {
        gpsTarget = target;
        if (host_.setNextCheckpoint) host_.setNextCheckpoint(target);
        log("  guion: GPS al garaje " +
            (target ? "(" + wholeMetres(target->x) + ", " + wholeMetres(target->y) + ")" : std::string("—")));
    };
    // This action, not activityFinished, calls finish(); the position it receives is ignored.
    a.safeHouseIntro = [this](std::optional<glm::vec3>) { finish(); };
    a.activityFinished = [this] { log("  guion: actividad terminada"); };
    return a;
}

}  // namespace sorvanne
