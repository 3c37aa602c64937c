#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

namespace sorvanne::platform {

// Where lines of one kind go: a function set from above, else a standard stream. Lines may come
// from any thread; each is written whole, so lines never interleave.
class LineSink {
public:
    using Function = std::function<void(const std::string&)>;

    explicit LineSink(std::FILE* fallback) : fallback_(fallback) {}

    // Sets the function and gives back the one it replaces; none means the stream. The function
    // runs under the sink's lock, so once replaced it is never called again; it must not write
    // to this same sink.
    Function exchange(Function sink);
    void write(const std::string& line);

private:
    std::mutex lock_;
    Function sink_;
    std::FILE* fallback_;
};

}  // namespace sorvanne::platform
