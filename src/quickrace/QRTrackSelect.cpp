/*
 * Lists the events for the stored mode and area and lets the player page through them. rebuild
 * fetches the list and sets index, then refresh redraws the labels and aims the map glide, which
 * update advances frame by frame. Left and right change the index, while up and down change the
 * area and rebuild. index stays inside tracks whenever there are any, and refresh relies on that.
 */
#include "quickrace/QRTrackSelect.h"

#include "career/Career.h"
#include "frontend/FEAssets.h"
#include "frontend/FERuntime.h"
#include "frontend/FEUI.h"
#include "quickrace/QuickRaceData.h"
#include "quickrace/QuickRaceFlow.h"
#include "race/RaceSystem.h"

namespace sorvanne {

std::shared_ptr<QRTrackSelect> QRTrackSelect::make(QuickRaceFlow& flow) {
    return QRScreen::make<QRTrackSelect>(flow, "Track_Select");
}

QRTrackSelect::QRTrackSelect(QuickRaceFlow& flow, std::shared_ptr<FEScreen> screen) : QRScreen(flow, std::move(screen)) {
    // Looked up before rebuild, whose refresh already uses it. It may be null, and the map steps
    // are then skipped.
    map = obj(feHash("TRACK_MAP"));
    label(feHash("TITLE_GROUP"), kTitles[size_t(QRTrackLists::kind(flow.settings.mode))]);
    show(kHidden, false);
    const auto stored = flow.settings.eventByMode.find(QRTrackLists::modeKey(flow.settings.mode));
    rebuild(stored == flow.settings.eventByMode.end() ? std::nullopt : std::optional(stored->second));
}

QRStrings QRTrackSelect::strings() const {
    FEUI* front = ui();
    FEAssets* assets = front ? front->assets.get() : nullptr;
    // An empty function makes the QRTrackLists texts use their fallbacks.
    if (!assets) return {};
    return [assets](uint32_t hash) { return assets->string(hash); };
}

void QRTrackSelect::rebuild(const std::optional<std::string>& keep) {
    RaceSystem* races = flow.host.races ? flow.host.races() : nullptr;
    tracks.clear();
    index = 0;
    if (races && races->db) {
        tracks = QuickRaceData::tracks(*races->db, QRTrackLists::kind(flow.settings.mode),
                                       QRTrackLists::area(flow.settings.region), &Career::shared().save);
        // The name to keep may be an event's id or its eventId. When the new list has no match,
        // index stays 0 and the first event shows.
        for (size_t i = 0; keep && i < tracks.size(); ++i)
            if (tracks[i].event.id == *keep || tracks[i].event.eventId == *keep) {
                index = int(i);
                break;
            }
    }
    // Without races the screen shows its empty state.
    refresh(false);
}

void QRTrackSelect::refresh(bool animate) {
    const QRSettings& s = flow.settings;
    const RaceEvent::Kind kind = QRTrackLists::kind(s.mode);
    label(kAreaA, kAreaNames[size_t(QRTrackLists::area(s.region))]);
    label(kAreaB, kAreaNames[size_t(QRTrackLists::area(s.region))]);
    text(kPlace, std::to_string(tracks.empty() ? 0 : index + 1));
    text(kCount, std::to_string(tracks.size()));
    label(kModeName, kModeNames[size_t(kind)]);
    if (FEObj* icon = obj(kModeIcon)) icon->handle = kModeIcons[size_t(kind)];

    // With no tracks, index points at nothing, so the empty state has to return before the list is
    // read.
    if (tracks.empty()) {
        text(FEUI::kTitleA, "");
        text(FEUI::kTitleB, "");
        text(kLength, "--");
        text(kBestTime, str(kNoTime, "--:--.--"));
        show(kLockedGroup, false);
        show(kFreeGroup, false);
        if (map) pkg().setVisible(map, false);
        return;
    }
    const QRTrack& track = tracks[size_t(index)];
    const RaceEvent& event = track.event;
    const QRStrings table = strings();
    show(kLockedGroup, track.locked);
    show(kFreeGroup, !track.locked);
    if (track.locked) text(kLockText, QRTrackLists::lockText(track.bin, table));
    const std::string name = QRTrackLists::trackName(event, table);
    text(FEUI::kTitleA, name);
    text(FEUI::kTitleB, name);
    show(kNameIcon, false);
    FEUI* front = ui();
    FEAssets* assets = front ? front->assets.get() : nullptr;
    text(kLength, QRTrackLists::lengthText(event.length, assets ? assets->language() : "", table));
    text(kBestTime, QRTrackLists::bestTimeText(&Career::shared().save, event.id, table));
    label(kLapsOrTime, event.isLapRace() ? kLapsLabel : kTimeLabel);

    if (!map) return;
    const uint32_t texture = feHash(QRTrackLists::mapTexture(event));
    map->handle = texture;
    pkg().setVisible(map, assets && assets->hasTexture(texture));
    glm::vec4 from(0, 0, 1, 1);
    // The glide starts from the rectangle now on the map, so a press in the middle of a glide goes
    // on from where it stands.
    if (map->data.size() > kUV + 3) from = {map->data[kUV], map->data[kUV + 1], map->data[kUV + 2], map->data[kUV + 3]};
    glide.aim(from, QRTrackLists::routeBounds(event, assets ? assets->minimaps() : nullptr), animate);
    // A jump without animation has to be drawn here: aim leaves t at 1, so advance returns false
    // and update would not apply it.
    applyUV();
}

void QRTrackSelect::applyUV() {
    if (!map || map->data.size() <= kUV + 3) return;
    const glm::vec4 uv = glide.current();
    for (size_t k = 0; k < 4; ++k) {
        map->locked.insert(int(kUV + k));
        map->data[kUV + k] = uv[int(k)];
    }
}

void QRTrackSelect::update(float dt) {
    if (glide.advance(dt)) applyUV();
}

void QRTrackSelect::handle(const MenuButtons& b) {
    QRSettings& s = flow.settings;
    const int count = int(tracks.size());
    if ((b.left || b.right) && count > 0) {
        // Adding count keeps the sum from going negative: with five tracks, left from 0 gives (0 −
        // 1 + 5) % 5 = 4.
        index = (index + (b.right ? 1 : -1) + count) % count;
        refresh(true);
    } else if (b.up || b.down) {
        s.region = QRTrackLists::nextArea(s.region, b.down ? +1 : -1);
        // The id is copied into the optional because rebuild clears tracks before it searches; an
        // event also listed in the new area stays selected.
        rebuild(count > 0 ? std::optional(tracks[size_t(index)].event.id) : std::nullopt);
    } else if ((b.accept || b.start) && count > 0 && !tracks[size_t(index)].locked) {
        // The options screen finds the event again through this entry, under the same modeKey.
        s.eventByMode[QRTrackLists::modeKey(s.mode)] = tracks[size_t(index)].event.id;
        pkg().post(kChosen, FEMsg::toPackage);
        // The next screen may replace this one: nothing of it is touched after.
        flow.leaveThen([](QuickRaceFlow& f) { f.afterTrackSelect(); });
    } else if (b.back) {
        // The area chosen here stays in flow.settings, while the mode's event remains the one last
        // accepted.
        flow.leaveThen([](QuickRaceFlow& f) { f.showModeSelect(); });
    }
}

}  // namespace sorvanne
