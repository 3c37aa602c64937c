/*
 * Shows the race options for the chosen event and changes flow.settings as the player edits them.
 * The constructor finds the event, has QROptionRows build the rows, places their objects with
 * layout and picks the first with select. After that, handle moves the selection or runs a row's
 * change and redraws. Accepting stores the settings in the file before the flow goes on.
 */
#include "quickrace/QRTrackOptions.h"

#include "core/SettingsFile.h"
#include "frontend/FEAssets.h"
#include "frontend/FERuntime.h"
#include "frontend/FEUI.h"
#include "quickrace/QRJoinScreen.h"
#include "quickrace/QRTrackSelect.h"
#include "quickrace/QuickRaceData.h"
#include "quickrace/QuickRaceFlow.h"
#include "race/RaceSystem.h"

#include <glm/vec3.hpp>
#include <nlohmann/json.hpp>

namespace sorvanne {

std::shared_ptr<QRTrackOptions> QRTrackOptions::make(QuickRaceFlow& flow) {
    return QRScreen::make<QRTrackOptions>(flow, "Track_Options");
}

QRTrackOptions::QRTrackOptions(QuickRaceFlow& flow, std::shared_ptr<FEScreen> screen) : QRScreen(flow, std::move(screen)) {
    QRSettings& s = flow.settings;
    const RaceEvent::Kind kind = QRTrackLists::kind(s.mode);
    RaceSystem* races = flow.host.races ? flow.host.races() : nullptr;
    const auto stored = s.eventByMode.find(QRTrackLists::modeKey(s.mode));
    // The event is copied out of the race database, and context.event later points at this
    // screen's copy. An absent or unknown id leaves it empty.
    if (races && races->db && stored != s.eventByMode.end())
        if (const RaceEvent* chosen = races->db->event(stored->second)) event = *chosen;

    FEUI* front = ui();
    FEAssets* assets = front ? front->assets.get() : nullptr;
    QRStrings strings;
    if (assets) strings = [assets](uint32_t hash) { return assets->string(hash); };
    text(kTitle, QROptionRows::title(kind, strings));
    for (const uint32_t hidden : kHidden) show(hidden, false);

    QROptionRows::Context context;
    context.kind = kind;
    context.event = event ? &*event : nullptr;
    context.hasReverse = event && races && races->db && QuickRaceData::reversed(*event, *races->db);
    context.players = flow.players;
    context.language = assets ? assets->language() : "";
    context.strings = strings;
    rows = QROptionRows::build(s, context);
    layout();
    select(0);
}

glm::vec2 QRTrackOptions::absolute(const FEObj& obj) {
    glm::vec2 at(0);
    for (const FEObj* o = &obj; o; o = o->parent)
        if (o->data.size() > 8) at += glm::vec2(o->data[7], o->data[8]);
    return at;
}

void QRTrackOptions::setAbsY(FEObj& obj, float y) {
    if (obj.data.size() <= 9) return;
    // Positions are stored relative to the parent: canvas height 100 under a parent at 30 is
    // stored as 70.
    const float parentY = obj.parent ? absolute(*obj.parent).y : 0;
    obj.pos({obj.data[7], y - parentY, obj.data[9]});
}

std::vector<FEObj*> QRTrackOptions::rowObjects(int i) const {
    std::vector<FEObj*> out;
    const std::string n = std::to_string(i);
    for (const char* prefix : {"OPTION_NAME_", "OPTION_DATA_", "LEFT_ARROW_", "RIGHT_ARROW_"})
        if (FEObj* o = obj(feHash(prefix + n))) out.push_back(o);
    return out;
}

void QRTrackOptions::layout() {
    show(kRowArea, false);
    show(kRowBacking, false);
    // The hidden row area still serves as the measure: standing at 100 with a row height of 24, it
    // puts startY at 88. Without it the header's defaults stay.
    if (const FEObj* area = obj(kRowArea); area && area->data.size() >= 17) {
        rowH = area->data[15];
        startY = absolute(*area).y - rowH * 0.5f;
    }
    // Runs over the package's nine rows, not just the built ones, so that the objects of unused
    // rows are hidden.
    for (int i = 1; i <= QROptionRows::kMaxRows; ++i) {
        const bool used = i <= int(rows.size());
        for (FEObj* o : rowObjects(i)) {
            pkg().setVisible(o, used);
            if (used) setAbsY(*o, QROptionRows::rowCentre(startY, rowH, i));
        }
    }
    draw();
}

void QRTrackOptions::draw() {
    for (size_t r = 0; r < rows.size() && r < size_t(QROptionRows::kMaxRows); ++r) {
        const std::string n = std::to_string(r + 1);
        if (rows[r].title)
            label(feHash("OPTION_NAME_" + n), *rows[r].title);
        else
            text(feHash("OPTION_NAME_" + n), rows[r].titleText.value_or(""));
        // The value is asked for again at each draw, so a change that also affects another row's
        // text shows there too.
        text(feHash("OPTION_DATA_" + n), rows[r].value());
    }
}

void QRTrackOptions::select(int i) {
    const int count = int(rows.size());
    if (count == 0) return;
    // With five rows, −1 becomes 4 and 5 becomes 0. The remainder needs the check above that count
    // is not zero.
    cur = ((i % count) + count) % count;
    static const uint32_t highlight = feHash("HIGHLIGHT"), unhighlight = feHash("UNHIGHLIGHT");
    for (int r = 0; r < count && r < QROptionRows::kMaxRows; ++r)
        for (FEObj* o : rowObjects(r + 1))
            if (const FEJScript* script = o->findScript(r == cur ? highlight : unhighlight)) {
                // A row's script starts over on each selection, even where the row's state stays
                // the same; evaluating it at time 0 applies its beginning at once.
                o->script = script;
                o->time = 0;
                o->locked.clear();
                pkg().evaluate(*o, 0);
            }
    if (FEObj* cursor = obj(kCursor)) pkg().setScript(cursor, feHash("POS" + std::to_string(cur + 1)), true);
}

void QRTrackOptions::handle(const MenuButtons& b) {
    if (b.up || b.down) {
        select(b.up ? cur - 1 : cur + 1);
    } else if ((b.left || b.right) && cur >= 0 && cur < int(rows.size())) {
        rows[size_t(cur)].change(b.right ? +1 : -1);
        draw();
    } else if (b.accept || b.start) {
        // Changes reach flow.settings the moment they are made, but this screen writes the file on
        // accept alone; going back skips the write.
        SettingsFile::update("quickRace", flow.settings.encode());
        // The step captures nothing and works on the flow it is handed, so it does not depend on
        // this screen still existing. With fewer than two players the join screen is skipped and
        // the joined devices are dropped.
        flow.leaveThen([](QuickRaceFlow& f) {
            if (f.players < 2) {
                f.joined.clear();
                f.showCarSelect(0);
            } else {
                f.present(QRJoinScreen::make(f));
            }
        });
    } else if (b.back) {
        flow.leaveThen([](QuickRaceFlow& f) { f.present(QRTrackSelect::make(f)); });
    }
}

}  // namespace sorvanne
