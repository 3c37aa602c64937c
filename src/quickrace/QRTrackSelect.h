#pragma once

// The track select screen: the events of the chosen race kind in one area or every area, each
// with its name, length, best time, lock and a map gliding to its route. Not per device.

#include "quickrace/QRScreen.h"
#include "quickrace/QRTrackLists.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorvanne {

class FEObj;

class QRTrackSelect : public QRScreen {
public:
    // None without the flow's front end or the "Track_Select" package.
    static std::shared_ptr<QRTrackSelect> make(QuickRaceFlow& flow);
    QRTrackSelect(QuickRaceFlow& flow, std::shared_ptr<FEScreen> fe);

    void handle(const MenuButtons& buttons) override;
    void update(float dt) override;

    // Posted to the package when an event is chosen.
    static constexpr uint32_t kChosen = 0x2E76EDFB;

    std::vector<QRTrack> tracks;
    int index = 0;
    FEObj* map = nullptr;  // the route map, when the package has one
    QRMapGlide glide;

private:
    // By kind: sprint, circuit, knockout, drag, speedtrap, tollbooth, challenge.
    static constexpr std::array<uint32_t, 7> kTitles = {0xC2D85652, 0x3DE80A85, 0xD6D65640, 0x136C5C90,
                                                        0x3070453A, 0xE3AFADC9, 0x3DE80A85};
    static constexpr std::array<uint32_t, 7> kModeNames = {0xB94FD70E, 0x034FA2C1, 0x4930F5FC, 0x6F547E4C,
                                                           0xEE1EDC76, 0xA15E4505, 0x25BBD4C3};
    static constexpr std::array<uint32_t, 7> kModeIcons = {0x2521E5EB, 0xE9638D3E, 0x3A015595, 0xAAAB31E9,
                                                           0x66C9A7B6, 0x1A091045, 0x2A49B5E2};
    // The areas' names, 0 … 3.
    static constexpr std::array<uint32_t, QRTrackLists::kAreas> kAreaNames = {0xA6850651, 0xA5C20E7D, 0x8663FAEF,
                                                                              0x632DD19B};
    static constexpr uint32_t kHidden = 0x7C430E80, kAreaA = 0x78008599, kAreaB = 0x4510987F, kPlace = 0x6F25A248,
                              kCount = 0xB2037BDC, kModeName = 0xB5154998, kModeIcon = 0x08007B4C,
                              kLength = 0xB5154999, kBestTime = 0xB515499C, kLockedGroup = 0x6B67D70B,
                              kFreeGroup = 0xE08434FC, kLockText = 0x68215623, kNameIcon = 0xBBF970CD,
                              kLapsOrTime = 0x28462C64, kLapsLabel = 0xC5B5A177, kTimeLabel = 0x5D40B809,
                              kNoTime = 0x472AA00A;
    // The texture rectangle of an image: value slots 17 … 20.
    static constexpr size_t kUV = 17;

    void rebuild(const std::optional<std::string>& keep);
    void refresh(bool animate);
    // The map's texture rectangle at the glide's point; left alone on a map without one.
    void applyUV();
    QRStrings strings() const;
};

}  // namespace sorvanne
