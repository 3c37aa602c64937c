// Which tagged parts of a car model are drawn, from a parts choice or from a preset.
#include "vehicle/Car.h"

#include <map>

namespace sorvanne {

std::vector<bool> Car::visibleParts(const std::vector<GLBPrimitive>& prims, const CarConfig& config) {
    std::map<std::string, std::set<int>> kitsBySlot;
    bool hoodMatched = false;
    std::set<std::string> intactKeys;
    for (const GLBPrimitive& prim : prims) {
        if (!prim.piece) continue;
        const CarPiece& p = *prim.piece;
        if (p.kit) kitsBySlot[p.slot].insert(*p.kit);
        if (p.kind == "capo" && config.hood && p.style == config.hood) hoodMatched = true;
        if (p.kit && p.kind != "dano" && p.variant != "DAMAGE0") intactKeys.insert(p.slot + "|" + std::to_string(*p.kit));
    }
    // Kit 0 stands in for a kit the slot does not offer.
    auto chosenKit = [&](const std::string& slot) {
        const auto it = kitsBySlot.find(slot);
        return it != kitsBySlot.end() && it->second.count(config.kit) ? config.kit : 0;
    };

    std::vector<bool> visible;
    visible.reserve(prims.size());
    for (const GLBPrimitive& prim : prims) {
        if (!prim.piece) {
            visible.push_back(true);
            continue;
        }
        const CarPiece& p = *prim.piece;
        bool shown;
        if (p.kind == "dano" || p.kind == "calcomania")
            shown = false;
        else if (!p.kit)
            shown = p.kind == "capo" ? hoodMatched && p.style == config.hood : p.stock;
        else
            shown = *p.kit == chosenKit(p.slot);
        // The intact version of a kit part is drawn instead of its damaged variant.
        if (p.kit && p.variant == "DAMAGE0" && intactKeys.count(p.slot + "|" + std::to_string(*p.kit))) shown = false;
        if (p.slot == "HOOD" && p.kind != "capo" && hoodMatched) shown = false;
        if (p.slot == "UNIVERSAL_SPOILER_BASE") shown = config.spoiler && p.kit && *p.kit == chosenKit(p.slot);
        if (p.slot == "SPOILER" && p.kind != "aleron" && config.spoiler) shown = false;
        visible.push_back(shown);
    }
    return visible;
}

std::vector<bool> Car::presetParts(const std::vector<GLBPrimitive>& prims, const CarPreset& preset,
                                   const std::string& car) {
    const auto spoiler = preset.solid("SPOILER");
    const bool ownSpoiler = !spoiler || spoiler->glb == car;
    std::set<std::string> nodes;
    for (const CarPreset::Solid& s : preset.solids) {
        if (s.glb != car || s.slot.starts_with("DECAL_")) continue;
        // A borrowed spoiler sits on the car's own mount, so the mount stays.
        if (ownSpoiler && s.slot == "UNIVERSAL_SPOILER_BASE") continue;
        nodes.insert(s.node);
    }
    std::vector<bool> visible;
    visible.reserve(prims.size());
    for (const GLBPrimitive& prim : prims) visible.push_back(!prim.piece || nodes.count(prim.nodeName) > 0);
    return visible;
}

}  // namespace sorvanne
