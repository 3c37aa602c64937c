#pragma once

// The garage menus on the sample front end without a GPU: a career save of the test's own, a
// world garage built without its models, and player cars that are counted rather than built.

#include "career/Career.h"
#include "core/GameData.h"
#include "frontend/FEAssets.h"
#include "frontend/FERenderer.h"
#include "frontend/FERuntime.h"
#include "frontend/FEUI.h"
#include "frontend/IconScroller.h"
#include "garage/CarTuning.h"
#include "garage/GarageMenus.h"
#include "garage/InteriorLibrary.h"
#include "garage/RollerDoor.h"
#include "garage/WorldGarages.h"
#include "input/LightBarConfig.h"
#include "support/TempFolder.h"
#include "vehicle/Car.h"
#include "vehicle/CarTesting.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne::test::garagemenus {

constexpr uint16_t kReturn = 36, kEscape = 53, kLeft = 123, kRight = 124;
// The 1-based number of the shown car or choice, and how many there are.
constexpr uint32_t kIndex = 0x6F25A248, kCount = 0xB2037BDC;

class GarageMenusFixture {
public:
    explicit GarageMenusFixture(const std::optional<std::string>& language = "english",
                                const std::filesystem::path& dataRoot = sampleData())
        : data(dataRoot) {
        env.set("XDG_DATA_HOME", (home / "data").string()).set("HOME", home.path().string());
        env.set("SORVANNE_LIGHTBAR", std::nullopt);
        CarTuning::persist = false;
        CarTuning::file.reset();
        Career& career = Career::shared();
        career.save = CareerSave{};
        career.persist = false;
        career.active = true;
        bar = std::make_unique<LightBar>();

        FEUI::Host uiHost;
        uiHost.keys = &keys;
        ui = FEUI::make(std::move(uiHost), FEAssets::make(sampleData(), nullptr, nullptr, language), nullptr);
        ui->startHUDOnly();
        world = std::make_shared<WorldGarages>(WorldGarages::Host{}, library, std::vector<GarageInfo>{},
                                               std::unordered_map<std::string, GarageMod>{});

        GarageMenus::Host host;
        host.data = &data;
        host.career = &career;
        host.tuning.data = &data;
        host.tuning.playerCar = &player;
        host.tuning.lightBar = bar.get();
        host.tuning.makeCar = [this](const std::string& model, glm::vec3, const CarConfig&,
                                     const std::optional<CarPreset>& preset) {
            built.push_back(preset ? preset->name : model);
            return std::make_shared<Car>();
        };
        host.world = [this] { return world.get(); };
        host.preview = [this](const std::optional<std::string>& key) { previews.push_back(key.value_or("-")); };
        menus = GarageMenus::make(ui, std::move(host));
    }
    ~GarageMenusFixture() {
        Career& career = Career::shared();
        career.save = CareerSave{};
        career.persist = true;
        career.active = false;
        CarTuning::persist = true;
        CarTuning::file.reset();
    }

    // A garage of `kind` placed in the world, with its door down.
    WorldGarages::Placed& place(GarageKind kind, const std::string& interior = "CAREER_SAFEHOUSE") {
        auto placed = std::make_shared<WorldGarages::Placed>();
        placed->kind = kind;
        placed->interior = interior;
        placed->door = std::make_shared<RollerDoor>(6.0f, 4.0f);
        world->current = placed;
        world->setPhase(WorldGarages::Phase::parked);
        return *placed;
    }

    // One frame of `ms` with these keys held (the front end sees them go down once).
    void frame(std::initializer_list<uint16_t> held = {}, int ms = 16) {
        keys = KeySet(held.begin(), held.end());
        ui->update(float(ms) / 1000.0f);
    }
    void press(uint16_t key) {
        frame({key});
        frame();
    }
    // Frames until no screen is leaving any more.
    void settle() {
        for (int i = 0; i < 200; ++i) {
            bool leaving = false;
            for (const auto& s : ui->screens) leaving = leaving || s->leaving;
            if (!leaving) return;
            frame();
        }
    }

    std::string top() const { return ui->screens.empty() ? "" : ui->screens.back()->pkg->name; }
    FEScreen& screen() const { return *ui->screens.back(); }
    std::string text(uint32_t hash) const {
        const FEObj* o = ui->screens.back()->pkg->find(hash);
        return o && o->text ? *o->text : "<none>";
    }
    std::string text(const std::string& name) const { return text(feHash(name)); }
    // The selected carousel entry as a real option's index.
    int selected() const { return screen().scroller->current - IconScroller::kLeadingMarkers; }
    // The carousel's real options' names.
    std::vector<uint32_t> optionNames() const {
        std::vector<uint32_t> names;
        for (const IconScroller::Option& o : screen().scroller->options)
            if (!o.bookEnd) names.push_back(o.name);
        return names;
    }
    std::string dialogText() const { return top() == "Dialog" ? text(0x1E2640FA) : "<no dialog>"; }

    TempFolder home;
    ScopedEnv env;
    GameData data;
    std::unique_ptr<LightBar> bar;
    KeySet keys;
    std::shared_ptr<FEUI> ui;
    InteriorLibrary library{nullptr, sampleData(), nullptr};
    std::shared_ptr<WorldGarages> world;
    std::shared_ptr<Car> player;
    std::vector<std::string> built;     // the preset, else the model, of every car made
    std::vector<std::string> previews;  // the garage scene's preview keys, "-" for its end
    std::shared_ptr<GarageMenus> menus;
};

}  // namespace sorvanne::test::garagemenus
