#include "core/TextFormat.h"

#include <cstdarg>
#include <cstdio>

namespace sorvanne {

std::string format(const char* pattern, ...) {
    va_list args, measure;
    va_start(args, pattern);
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, pattern, measure);
    va_end(measure);
    std::string text;
    if (length > 0) {
        text.resize(size_t(length));
        // The terminating NUL lands on the string's own terminator slot.
        std::vsnprintf(text.data(), text.size() + 1, pattern, args);
    }
    va_end(args);
    return text;
}

}  // namespace sorvanne
