/*
 * Cuts a byte stream into lines: "ab\ncd" returns "ab" and keeps "cd", and a later "e\n" then
 * returns "cde".
 */
#include "platform/process/LineBuffer.h"

#include "platform/Utf8.h"

namespace sorvanne::platform {

std::vector<std::string> LineBuffer::append(std::string_view bytes) {
    pending_.append(bytes);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(decodeUTF8(std::string_view(pending_).substr(start, end - start)));
    pending_.erase(0, start);
    return lines;
}

}  // namespace sorvanne::platform
