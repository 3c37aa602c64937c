#pragma once

// The track options screen: up to nine rows of race options for the chosen event and kind, moved
// onto the package's row area; up and down pick a row, left and right change it, accept saves the
// settings and goes on to the cars. Not per device.

#include "quickrace/QROptionRows.h"
#include "quickrace/QRScreen.h"

#include <glm/vec2.hpp>
#include <memory>
#include <optional>
#include <vector>

namespace sorvanne {

class FEObj;

class QRTrackOptions : public QRScreen {
public:
    // None without the flow's front end or the "Track_Options" package.
    static std::shared_ptr<QRTrackOptions> make(QuickRaceFlow& flow);
    QRTrackOptions(QuickRaceFlow& flow, std::shared_ptr<FEScreen> fe);

    void handle(const MenuButtons& buttons) override;

    // An object's position plus its ancestors': where it stands on the canvas.
    static glm::vec2 absolute(const FEObj& obj);
    // Moves an object to canvas height `y`, its x and z kept.
    static void setAbsY(FEObj& obj, float y);

    std::vector<QROptionRow> rows;
    int cur = 0;
    float startY = 0, rowH = 24;  // the row area's top edge and one row's height
    std::optional<RaceEvent> event;

private:
    static constexpr uint32_t kTitle = 0x51FC2235, kRowArea = 0xA753C46C, kRowBacking = 0xC128B184,
                              kCursor = 0x06745352;
    static constexpr uint32_t kHidden[] = {0xD9A22505, 0x28B8FD2F, 0x7C430E80};

    void layout();
    void select(int i);
    void draw();
    // The four objects of row i (1-based) that the package has.
    std::vector<FEObj*> rowObjects(int i) const;
};

}  // namespace sorvanne
