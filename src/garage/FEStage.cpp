/*
 * Stages the garage scenes: picks and settles the car, starts the camera move, and supplies the
 * interior and the frame's contents. enter comes first, since drawItems gives nothing and apply
 * leaves the frame alone until active is set. It sets kind before loading the car, because
 * placeCar reads the car's heading from it. After that apply writes camera and car into the frame,
 * while drawItems returns the interior separately.
 */
#include "garage/FEStage.h"

#include "career/Career.h"
#include "career/CareerSave.h"
#include "core/Config.h"
#include "core/GameData.h"
#include "garage/InteriorLibrary.h"
#include "render/Renderer.h"
#include "vehicle/Car.h"

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

namespace sorvanne {
namespace {

// About 21.67°, counter-clockwise seen from +Z.
constexpr float kSteerCos = 0.9293112f, kSteerSin = 0.36929747f;
// One sixtieth of a second; 40 such steps make about 0.67 s of simulated time, the same whatever
// the frame rate.
constexpr float kSettleStep = 0.016666668f;
constexpr int kSettleSteps = 40;

// The arguments are columns, so the X axis is carried to (c, s, 0), a counter-clockwise turn seen
// from +Z.
glm::mat4 turnAboutZ(float c, float s) {
    return glm::mat4(glm::vec4(c, s, 0, 0), glm::vec4(-s, c, 0, 0), glm::vec4(0, 0, 1, 0), glm::vec4(0, 0, 0, 1));
}

}  // namespace

FEStage::FEStage(InteriorLibrary& library, const GameData& data, Host host) : library_(library), host_(std::move(host)) {
    FECameraAngle::load(data);
}

// The first source that answers wins: the preset asked for, the running career, the career save on
// disk, the configured preset, the stock car. The disk is read only when no career is active and
// persist is set.
std::string FEStage::chooseCar(const std::optional<std::string>& preset) {
    if (preset) return *preset;
    const Career& career = Career::shared();
    if (career.active) return career.save.currentCar;
    if (career.persist) {
        try {
            return CareerSave::read(career.saveURL).currentCar;
        } catch (const std::exception&) {
            // An unreadable save passes to the next choice.
        }
    }
    if (Config::playerPreset) return *Config::playerPreset;
    return kStockCar;
}

void FEStage::enter(GarageKind kind_, const std::optional<std::string>& preset, bool animate) {
    kind = kind_;
    active = true;
    loadCar(preset);
    const std::string raw(rawValue(kind));
    const auto& table = FECameraAngle::table;
    const auto entry = table.find("angle_entry_" + raw);
    const auto found = table.find("angle_final_" + raw);
    const FECameraAngle final = found != table.end() ? found->second : FECameraAngle::named("angle_qr_default");
    if (entry != table.end() && animate) {
        // The snap makes the entry pose the start of the glide; without it the camera would set
        // out from wherever it last stood.
        mover.snap(entry->second);
        mover.glide(final);
    } else {
        mover.snap(final);
    }
}

void FEStage::loadCar(const std::optional<std::string>& preset) {
    const std::string key = chooseCar(preset);
    // The same key reuses the built car. A build that gave null is tried again on the next call,
    // even though carKey already holds that key.
    if (!(key == carKey && car)) {
        car = host_.buildCar ? host_.buildCar(key) : nullptr;
        carKey = key;
    }
    // Done for a reused car as well, since the heading depends on the kind of garage just entered.
    placeCar();
}

void FEStage::placeCar() {
    if (!car) return;
    car->place(origin + glm::vec3(0, 0, 0.5f), carYaw(kind), ground, 2);
    const Car::Input neutral;
    // The whole settling runs inside this call with neutral input, so the car has dropped from its
    // 0.5 starting height before it is drawn.
    for (int i = 0; i < kSettleSteps; ++i) car->update(kSettleStep, neutral, ground);
}

std::vector<glm::mat4> FEStage::steered(std::vector<glm::mat4> parts) {
    const glm::mat4 turn = turnAboutZ(kSteerCos, kSteerSin);
    for (const size_t i : {size_t(1), size_t(2), size_t(5), size_t(6)})
        if (i < parts.size()) parts[i] = parts[i] * turn;
    return parts;
}

std::optional<std::vector<glm::mat4>> FEStage::carParts() const {
    if (!car) return std::nullopt;
    const auto parts = car->partMatrices();
    return steered(std::vector<glm::mat4>(parts.begin(), parts.end()));
}

std::string FEStage::interiorName(GarageKind kind) {
    switch (kind) {
    case GarageKind::mainFE: return "PLATFORMCRIB";
    case GarageKind::safehouse: return "CAREER_SAFEHOUSE";
    case GarageKind::customShop: return "CUSTOMIZATION_SHOP";
    case GarageKind::backroom: return "CUSTOMIZATION_SHOP_BACKROOM";
    case GarageKind::carLot: return "CAR_LOT";
    }
    return {};
}

float FEStage::interiorYaw(GarageKind kind) {
    // Stored as degrees already multiplied by π.
    switch (kind) {
    // Dividing by 180 alone gives radians, as π is already in the number: 422.26932 / 180 is about
    // 2.346, or 134.4 degrees.
    case GarageKind::mainFE: return 422.26932f / 180.0f;
    case GarageKind::safehouse: return 951.44098f / 180.0f;
    default: return 0;
    }
}

float FEStage::interiorOffsetY(GarageKind kind) { return kind == GarageKind::carLot ? 0.075f : 0.0f; }

float FEStage::carYaw(GarageKind kind) { return kind == GarageKind::carLot ? 5.934119f : 5.3227267f; }

glm::mat4 FEStage::interiorModel(GarageKind kind) {
    const float yaw = interiorYaw(kind);
    // The interior is turned about its own origin and then moved, so the Y offset runs along the
    // world axis whatever the yaw.
    return glm::translate(glm::mat4(1.0f), origin + glm::vec3(0, interiorOffsetY(kind), 0)) *
           turnAboutZ(std::cos(yaw), std::sin(yaw));
}

std::vector<GarageDrawItem> FEStage::drawItems() {
    if (!active) return {};
    const auto mesh = library_.mesh(interiorName(kind));
    if (!mesh) return {};
    GarageDrawItem item;
    item.mesh = mesh;
    item.model = interiorModel(kind);
    return {item};
}

void FEStage::apply(SceneFrame& frame, float aspect) {
    if (!active) return;
    const FECameraMover::Matrices m = mover.matrices(origin, aspect, 1);
    frame.view = m.view;
    frame.proj = m.proj;
    frame.camPos = m.eye;
    // Meshes and extra cars put in the frame before this call are dropped.
    frame.meshes.clear();
    frame.extraCars.clear();
    // carParts has a value only when car is set, which is what lets this branch read from car.
    if (const auto parts = carParts()) {
        frame.car = SceneCar{car->mesh, *parts, std::nullopt};
        frame.carShadow = car->shadowMatrix();
    } else {
        // Without the resets a frame object used again would go on showing the previous car and
        // its shadow.
        frame.car.reset();
        frame.carShadow.reset();
    }
}

}  // namespace sorvanne
