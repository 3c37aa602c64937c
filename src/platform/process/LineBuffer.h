#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sorvanne::platform {

// Gathers a child's output into complete lines. A line ends at a line feed (not kept) and is
// decoded as UTF-8 with each invalid sequence replaced by U+FFFD. Lines are cut on bytes before
// decoding, so a character whose bytes arrive in two reads stays whole.
class LineBuffer {
public:
    // The lines that the new bytes complete, in order; the rest waits for its line feed.
    std::vector<std::string> append(std::string_view bytes);

private:
    std::string pending_;
};

}  // namespace sorvanne::platform
