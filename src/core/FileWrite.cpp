#include "core/FileWrite.h"

#include "core/Error.h"
#include "platform/FileReplace.h"

#include <cerrno>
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

}  // namespace sorvanne
