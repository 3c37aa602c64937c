#include "core/FileWrite.h"

#include "core/Error.h"
#include "core/Warn.h"
#include "platform/FileReplace.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>
#include <string>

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

std::filesystem::path asideCandidate(const std::filesystem::path& file, unsigned n) {
    std::filesystem::path aside = file;
    aside += n == 1 ? std::string(".bad") : ".bad." + std::to_string(n);
    return aside;
}

}  // namespace

std::filesystem::path freeAsidePath(const std::filesystem::path& file) {
    for (unsigned n = 1;; ++n) {
        const std::filesystem::path aside = asideCandidate(file, n);
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(aside, error))) return aside;
    }
}

std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file) {
    // Each name is taken only when free at the moment of the move, so a copy made meanwhile stays.
    for (unsigned n = 1;; ++n) {
        const std::filesystem::path aside = asideCandidate(file, n);
        const int code = platform::renameWithoutReplacing(file, aside);
        if (code == 0) return aside;
        if (code == ENOENT) {
            std::error_code error;
            if (!std::filesystem::exists(std::filesystem::symlink_status(file, error))) return std::nullopt;
        }
        if (code != EEXIST) fail("no se pudo apartar " + file.string() + " como " + aside.string(), code);
    }
}

}  // namespace sorvanne
