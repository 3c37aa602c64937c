/*
 * Runs the first-start window that turns the user's disc image into a data folder. A file chosen
 * by the user, or one given in advance, goes to start, which probes it, asks about untested discs
 * and launches the converter as a child process. The converter's output and exit arrive on another
 * thread and are posted to the main loop, where handle updates the window and finish ends the run.
 * Two checks protect that queued work: a weak pointer to lifetime_ tells whether the controller
 * still exists, and run_ whether the work belongs to the current run. The language functions pick
 * the texts once per process.
 */
#include "app/Installer.h"

#include "core/DataLocator.h"
#include "core/DiscProbe.h"
#include "core/Error.h"
#include "platform/Paths.h"
#include "platform/process/ChildProcess.h"
#include "platform/ui/MainLoop.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <regex>
#include <system_error>

namespace fs = std::filesystem;

namespace sorvanne {

namespace Lang {

bool spanishFirst(const std::vector<std::string>& preferred) {
    // Only the first entry counts: "es_ES.UTF-8" matches, while a list of "en" then "es" gives
    // English.
    return preferred.empty() || preferred.front().rfind("es", 0) == 0;
}

std::vector<std::string> preferred() {
    std::vector<std::string> languages;
    if (auto list = platform::environment("LANGUAGE")) {
        // The bound includes the size so that the last entry, which has no colon after it, is
        // handled too. "es:en" gives 0–2 and 3–5, then start is 6 and the loop ends. Empty
        // entries, as in "es::en", are skipped.
        for (size_t start = 0; start <= list->size();) {
            const size_t end = std::min(list->find(':', start), list->size());
            if (end > start) languages.push_back(list->substr(start, end - start));
            start = end + 1;
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const auto locale = platform::environment(name);
        if (!locale || locale->empty()) continue;
        // The C locale names no language.
        if (*locale != "C" && *locale != "POSIX" && locale->rfind("C.", 0) != 0) languages.push_back(*locale);
        // The first variable with a value decides, even when it is "C": LC_ALL=C hides a LANG of
        // es_ES. With LANGUAGE unset the list is then empty, which spanishFirst takes as Spanish.
        break;
    }
    return languages;
}

bool es() {
    static const bool spanish = spanishFirst(preferred());
    return spanish;
}

}  // namespace Lang

// The window's texts in one language.
struct InstallerTexts {
    // Both tables in textsFor fill these fields by position, so a field added or moved here must
    // change in both at the same place.
    std::string subtitle, firstRun, staleUnknown, staleKnown, startDetail, choose, quit, openTitle, notPS2,
        untestedTitle, untestedText, tryAnyway, cancel, detected, converting, notStarted, success, failure,
        failureDetail;
};

namespace {

// The tables are static, which lets the controller hold a plain reference. Texts that end in a
// space or a colon and space are joined to a path, a serial or an error message.
const InstallerTexts& textsFor(bool es) {
    static const InstallerTexts spanish{
        "OSTRELLE: TALVERIN · NATIVO EN LINUX",
        "Necesito tu copia del juego para construir la versión nativa.",
        "Esta versión necesita volver a convertir tu ISO.",
        "Actualizando los datos a esta versión…",
        "Discos compatibles: PAL SLES-57912 y NTSC-U SLUS-24680. La ISO no se copia ni se modifica.\n"
        "Los datos convertidos se guardan en ",
        "ELEGIR MI ISO DE PS2",
        "Salir",
        "Elige tu ISO de ZDR: Talverin (PS2)",
        "Ese archivo no parece una ISO de PS2.",
        "Disco no probado: ",
        "Solo se han probado SLES-57912 (PAL) y SLUS-24680 (NTSC-U). Puede funcionar o no.",
        "Probar igualmente",
        "Cancelar",
        "Disco detectado: ",
        "Convirtiendo… unos minutos. No cierres la app.",
        "No se pudo lanzar el conversor: ",
        "Listo. Arrancando Sorvanne…",
        "La conversión ha fallado.",
        "Revisa el registro en ",
    };
    static const InstallerTexts english{
        "OSTRELLE: TALVERIN · NATIVE ON LINUX",
        "I need your copy of the game to build the native version.",
        "This version needs to convert your ISO again.",
        "Updating data to this version…",
        "Supported discs: PAL SLES-57912 and NTSC-U SLUS-24680. The ISO is not copied or modified.\n"
        "Converted data is saved in ",
        "CHOOSE MY PS2 ISO",
        "Quit",
        "Choose your ZDR: Talverin (PS2) ISO",
        "That file doesn't look like a PS2 ISO.",
        "Untested disc: ",
        "Only SLES-57912 (PAL) and SLUS-24680 (NTSC-U) are tested. It may or may not work.",
        "Try anyway",
        "Cancel",
        "Disc detected: ",
        "Converting… a few minutes. Don't close the app.",
        "Could not start the converter: ",
        "Done. Starting Sorvanne…",
        "Conversion failed.",
        "See the log at ",
    };
    return es ? spanish : english;
}

std::optional<int64_t> number(const std::string& digits) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be a number that fits: empty input, an overflow or trailing characters
    // give no value.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// The first `count` characters (code points) of UTF-8 text.
std::string prefix(const std::string& text, size_t count) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut falls
        // before a first byte. For "añb" and 2, the third character starts at byte 3 and the
        // result is "añ".
        if ((static_cast<uint8_t>(text[i]) & 0xC0) == 0x80) continue;
        if (seen++ == count) return text.substr(0, i);
    }
    return text;
}

InstallerController::Loop mainLoop() {
    return {platform::ui::post, platform::ui::after, platform::ui::quit};
}

std::unique_ptr<platform::ui::InstallerWindow> openWindow(const platform::ui::InstallerWindow::Labels& labels,
                                                          platform::ui::InstallerWindow::Actions actions) {
    if (!platform::ui::open()) throw Error("No hay pantalla para la ventana del instalador.");
    return platform::ui::InstallerWindow::create(labels, std::move(actions));
}

}  // namespace

InstallerController::InstallerController(fs::path converter, fs::path destRoot, std::optional<fs::path> autoISO,
                                         Done done)
    : InstallerController(openWindow, mainLoop(), Lang::es(), std::move(converter), std::move(destRoot),
                          std::move(autoISO), std::move(done)) {}

InstallerController::InstallerController(const WindowFactory& makeWindow, Loop loop, bool es, fs::path converter,
                                         fs::path destRoot, std::optional<fs::path> autoISO, Done done)
    : texts_(textsFor(es)),
      loop_(std::move(loop)),
      converter_(std::move(converter)),
      destRoot_(std::move(destRoot)),
      autoISO_(std::move(autoISO)),
      done_(std::move(done)) {
    // The window comes last because its labels need texts_. The button actions hold a bare this,
    // as the controller owns the window.
    window_ = makeWindow({"SORVANNE", texts_.subtitle, texts_.choose, texts_.quit},
                         {[this] { chooseISO(); }, [this] { quit(); }});
    window_->setStatus(texts_.firstRun);
    window_->setDetail(texts_.startDetail + destRoot_.string() + ".");
    window_->setProgressShown(false);
    window_->setChooseShown(true);
}

// Defined here because the header only forward-declares ChildProcess, and deleting it needs the
// full type.
InstallerController::~InstallerController() = default;

std::function<void()> InstallerController::guarded(std::function<void()> work) const {
    // The check and the work run in the same call on the main thread, where the controller is also
    // destroyed, so it cannot vanish between them.
    return [alive = std::weak_ptr<int>(lifetime_), work = std::move(work)] {
        if (!alive.expired()) work();
    };
}

void InstallerController::show() {
    window_->present();
    if (!autoISO_) return;
    if (*autoISO_ == "/") {
        // There is no image to convert, so the user has to pick one; the constructor left the
        // button visible.
        window_->setStatus(texts_.staleUnknown);
        return;
    }
    window_->setStatus(texts_.staleKnown);
    loop_.after(0.3, guarded([this, iso = *autoISO_] { start(iso); }));
}

void InstallerController::chooseISO() {
    // The callback takes a path, which guarded cannot wrap, so the same lifetime check is written
    // out.
    window_->chooseFile(texts_.openTitle, [this, alive = std::weak_ptr<int>(lifetime_)](const fs::path& iso) {
        if (!alive.expired()) start(iso);
    });
}

void InstallerController::start(const fs::path& iso) {
    const std::optional<DiscProbe::Result> disc = DiscProbe::probe(iso);
    if (!disc) {
        window_->setStatus(texts_.notPS2);
        return;
    }
    const std::optional<std::string> known = DiscProbe::knownText(disc->kind);
    // Returning here changes nothing in the window or on disk, and the user can choose again.
    if (disc->kind == DiscProbe::Kind::untested &&
        !window_->confirm(texts_.untestedTitle + disc->serial, texts_.untestedText, texts_.tryAnyway, texts_.cancel))
        return;

    const fs::path destination = destRoot_ / disc->serial;
    std::error_code ignored;  // the converter reports an unusable destination through its exit status
    fs::create_directories(destination, ignored);

    window_->setStatus(texts_.detected + known.value_or(disc->serial));
    // Hidden while converting so that the button cannot start a second run.
    window_->setChooseShown(false);
    window_->setProgressShown(true);
    window_->setProgress(0.02);
    window_->setDetail(texts_.converting);

    process_.reset();  // a run being replaced ends here; what it queued is dropped by its number
    const int run = ++run_;
    // The lifetime is tested first: run_ must not be read once the controller is gone.
    auto current = [this, run, alive = std::weak_ptr<int>(lifetime_)] { return !alive.expired() && run_ == run; };
    // The handlers run on the reader thread and only post to the main loop.
    auto onLine = [post = loop_.post, this, current](std::string line) {
        post([this, current, line = std::move(line)] {
            if (current()) handle(line);
        });
    };
    auto onExit = [post = loop_.post, this, current, destination](int status) {
        post([this, current, destination, status] {
            if (current()) finish(status, destination);
        });
    };
    try {
        process_ = std::make_unique<platform::ChildProcess>(
            converter_, std::vector<std::string>{"install", iso.string(), disc->serial, destination.string()},
            std::move(onLine), std::move(onExit));
    } catch (const std::system_error& e) {
        window_->setStatus(texts_.notStarted + e.code().message());
        window_->setChooseShown(true);
    }
}

void InstallerController::handle(const std::string& line) {
    static const std::regex progress("^PASO (\\d+)/(\\d+) · (.*)$");
    std::smatch match;
    if (std::regex_match(line, match, progress)) {
        // "PASO n/t · step": the bar shows the steps before this one. A total of 0 or a number too
        // large to read leaves the bar alone.
        const auto step = number(match.str(1));
        const auto total = number(match.str(2));
        // Step 3 of 8 gives 2/8 = 0.25. Step 1 would give 0 and is raised to 0.02, the value start
        // sets.
        if (step && total && *total > 0)
            window_->setProgress(std::clamp(double(*step - 1) / double(*total), 0.02, 1.0));
        if (match.length(3) > 0) window_->setStatus(match.str(3));
        return;
    }
    // Blank lines are ignored so that the last useful message stays visible.
    if (line.find_first_not_of(" \t") == std::string::npos) return;
    window_->setDetail(prefix(line, 220));
}

void InstallerController::finish(int status, const fs::path& destination) {
    process_.reset();
    // A zero exit status is not enough; the folder must also be recognised as data.
    if (status == 0 && DataLocator::isDataFolder(destination)) {
        window_->setProgress(1);
        window_->setStatus(texts_.success);
        // The delay leaves the success text on screen for a moment. The folder is kept in the
        // closure, so it stays valid even if the call to done destroys the controller.
        loop_.after(0.6, guarded([this, destination] {
            window_->hide();
            const Done done = done_;  // done may release the controller
            done(destination);
        }));
        return;
    }
    window_->setStatus(texts_.failure);
    window_->setDetail(texts_.failureDetail + (destination / "install.log").string());
    // Brings the button back so the user can try again with the same or another image.
    window_->setChooseShown(true);
}

void InstallerController::quit() {
    process_.reset();
    loop_.quit();
}

}  // namespace sorvanne
