#pragma once

// The last screen before a quick race: each player in turn picks a car from the stock, career and
// bonus lists while it turns at the safehouse. In split screen only the choosing player's device
// drives it. Main thread only.

#include "quickrace/QRCarSelectModel.h"
#include "quickrace/QRScreen.h"

#include <memory>

namespace sorvanne {

class QRCarSelect : public QRScreen {
public:
    static constexpr const char* kPackage = "Car_Select";

    // Player `player`'s screen (0-based); none without the flow's front end or the package.
    static std::shared_ptr<QRCarSelect> make(QuickRaceFlow& flow, int player);
    // Built through make.
    QRCarSelect(QuickRaceFlow& flow, std::shared_ptr<FEScreen> fe, int player);

    // The choosing player's device once more than one player races.
    std::shared_ptr<PlayerDevice> owner() const override;
    void handle(const MenuButtons& buttons) override;
    // The preview camera's orbit.
    void update(float dt) override;

    int player = 0;
    QRCarSelectModel model;
    float orbit = 0;  // radians

private:
    void refresh();
};

}  // namespace sorvanne
