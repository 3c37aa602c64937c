/*
 * Builds one line by appending each quoted key, using the still empty list to leave out the first
 * comma.
 */
#include "core/UnknownKeys.h"

namespace sorvanne {

std::string unknownKeysLine(const std::string& file, const std::vector<std::string>& keys) {
    if (keys.empty()) return {};
    std::string list;
    for (const std::string& key : keys) list += (list.empty() ? "«" : ", «") + key + "»";
    return file + " tiene claves que este programa no conoce (" + list + "); se conservan tal cual al guardar";
}

}  // namespace sorvanne
