#include "core/FileWrite.h"

#include "core/Error.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <unistd.h>

namespace sorvanne {
namespace {

[[noreturn]] void fail(const std::string& what, int code) { throw Error(what + ": " + systemReason(code)); }

void writeAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            const int code = errno;
            if (code == EINTR) continue;
            fail("no se pudo escribir el archivo temporal", code);
        }
        done += size_t(n);
    }
}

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
    default: return "error del sistema " + std::to_string(code);
    }
}

void writeFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
    const std::filesystem::path folder = file.parent_path();
    std::error_code ec;
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, ec);
        if (ec) fail("no se pudo crear la carpeta " + folder.string(), ec.value());
    }

    std::string temp = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        const int code = errno;
        fail("no se pudo crear un archivo temporal en " + folder.string(), code);
    }
    try {
        writeAll(fd, bytes);
        // The data must be on disk before the rename makes it the file.
        if (fsync(fd) != 0) {
            const int code = errno;
            fail("no se pudo escribir el archivo temporal", code);
        }
    } catch (...) {
        close(fd);
        std::remove(temp.c_str());
        throw;
    }
    if (close(fd) != 0) {
        const int saved = errno;
        std::remove(temp.c_str());
        fail("no se pudo escribir el archivo temporal", saved);
    }
    if (std::rename(temp.c_str(), file.c_str()) != 0) {
        const int saved = errno;
        std::remove(temp.c_str());
        fail("no se pudo sustituir el archivo", saved);
    }
}

}  // namespace sorvanne
