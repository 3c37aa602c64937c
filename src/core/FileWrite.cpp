#include "core/FileWrite.h"

#include "core/Error.h"
#include "core/FileRead.h"
#include "core/Warn.h"
#include "platform/FileReplace.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace sorvanne {
namespace {

[[noreturn]] void fail(const std::string& what, int code) { throw Error(what + ": " + systemReason(code)); }

}  // namespace

std::string systemReason(int code) {
    switch (code) {
    case EACCES:
    case EPERM: return "permiso denegado";
    case ENOSPC: return "no queda espacio en el disco";
    case EDQUOT: return "cuota de disco agotada";
    case EROFS: return "el sistema de archivos es de solo lectura";
    case ENOENT: return "no existe";
    case ENOTDIR: return "parte de la ruta no es una carpeta";
    case EEXIST: return "ya existe algo con ese nombre";
    case EISDIR: return "es una carpeta";
    case EIO: return "error de entrada/salida";
    case EFBIG: return "supera el tamaño de archivo permitido";
    case ELOOP: return "hay un bucle de enlaces simbólicos";
    default: return "error del sistema " + std::to_string(code);
    }
}

void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
    using Step = platform::ReplaceFailure::Step;
    const std::optional<platform::ReplaceFailure> failed = platform::replaceFile(file, bytes);
    if (!failed) return;
    switch (failed->step) {
    case Step::makeFolder: fail("no se pudo crear la carpeta " + failed->where.string(), failed->code);
    case Step::followLink: fail("no se pudo seguir el enlace " + failed->where.string(), failed->code);
    case Step::makeTemp: fail("no se pudo crear un archivo temporal en " + failed->where.string(), failed->code);
    case Step::writeTemp: fail("no se pudo escribir el archivo temporal", failed->code);
    case Step::rename: fail("no se pudo sustituir el archivo", failed->code);
    case Step::syncFolder: fail("no se pudo asentar en el disco la carpeta " + failed->where.string(), failed->code);
    }
    fail("no se pudo sustituir el archivo", failed->code);
}

namespace {

std::atomic<bool> anOutputFailed{false};

}  // namespace

bool writeOutput(const std::filesystem::path& file, std::string_view bytes, bool makeFolders) {
    try {
        const std::filesystem::path folder = file.parent_path();
        std::error_code error;
        if (!makeFolders && !folder.empty() && !std::filesystem::is_directory(folder, error))
            throw Error("no existe la carpeta " + folder.string());
        writeFileAtomically(file, bytes);
        return true;
    } catch (const Error& e) {
        anOutputFailed = true;
        // A dump rewritten every frame would otherwise say it every frame.
        static std::mutex lock;
        static std::set<std::string> told;
        {
            const std::lock_guard guard(lock);
            if (!told.insert(file.string()).second) return false;
        }
        warn("no se pudo escribir " + file.string() + ": " + e.what());
        return false;
    }
}

bool outputFailed() { return anOutputFailed; }

namespace {

namespace fs = std::filesystem;

// No file of the player's comes near this: a bigger one is moved aside rather than copied.
constexpr off_t kMostCopied = off_t(64) << 20;

fs::path asideCandidate(const fs::path& file, unsigned n) {
    fs::path aside = file;
    aside += n == 1 ? std::string(".bad") : ".bad." + std::to_string(n);
    return aside;
}

// A regular file's bytes and permission bits, as a copy of it takes them.
struct Contents {
    std::vector<uint8_t> bytes;
    unsigned mode = 0;
};

// What is at `file` when it can be copied: a regular file, read whole.
std::optional<Contents> copyable(const fs::path& file) {
    struct stat info {};
    // Looked at before anything opens it: a FIFO would block the read.
    if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMostCopied) return std::nullopt;
    std::optional<std::vector<uint8_t>> bytes = readFile(file);
    if (!bytes) return std::nullopt;
    return Contents{std::move(*bytes), unsigned(info.st_mode & 07777)};
}

// Whether `aside` is itself a regular file holding `bytes`: a link there holds nothing of its own.
bool holds(const fs::path& aside, const std::vector<uint8_t>& bytes) {
    struct stat info {};
    if (::lstat(aside.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || uint64_t(info.st_size) != bytes.size())
        return false;
    return readFile(aside) == bytes;
}

void keepCopy(const fs::path& file, const Contents& old) {
    const std::string_view text(reinterpret_cast<const char*>(old.bytes.data()), old.bytes.size());
    for (unsigned n = 1;; ++n) {
        const fs::path aside = asideCandidate(file, n);
        if (holds(aside, old.bytes)) return;
        const std::optional<platform::ReplaceFailure> failed = platform::createFile(aside, text, old.mode);
        if (!failed) return;
        // Taken meanwhile: the next name.
        if (failed->step == platform::ReplaceFailure::Step::rename && failed->code == EEXIST) continue;
        fail("no se pudo apartar " + file.string() + " como " + aside.string(), failed->code);
    }
}

// Moves `file` to the first free aside name; none when nothing is there.
std::optional<fs::path> moveAside(const fs::path& file) {
    // Each name is taken only when free at the moment of the move, so a copy made meanwhile stays.
    for (unsigned n = 1;; ++n) {
        const fs::path aside = asideCandidate(file, n);
        const int code = platform::renameWithoutReplacing(file, aside);
        if (code == 0) return aside;
        if (code == ENOENT) {
            std::error_code error;
            if (!fs::exists(fs::symlink_status(file, error))) return std::nullopt;
        }
        if (code != EEXIST) fail("no se pudo apartar " + file.string() + " como " + aside.string(), code);
    }
}

}  // namespace

fs::path asidePath(const fs::path& file) {
    const std::optional<Contents> old = copyable(file);
    for (unsigned n = 1;; ++n) {
        const fs::path aside = asideCandidate(file, n);
        std::error_code error;
        if (!fs::exists(fs::symlink_status(aside, error))) return aside;
        if (old && holds(aside, old->bytes)) return aside;
    }
}

void replaceKeepingAside(const fs::path& file, std::string_view bytes) {
    if (const std::optional<Contents> old = copyable(file)) {
        keepCopy(file, *old);
        writeFileAtomically(file, bytes);
        return;
    }
    const std::optional<fs::path> moved = moveAside(file);
    try {
        writeFileAtomically(file, bytes);
    } catch (const Error&) {
        // Put back: the next start finds what the player had under its name.
        if (moved) platform::renameWithoutReplacing(*moved, file);
        throw;
    }
}

}  // namespace sorvanne
