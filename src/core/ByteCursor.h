#pragma once

// A checked read position in a binary file's bytes. Every read is checked against the end before
// it is made; one that does not fit throws Error naming the file and the byte offset it was asked
// at, so a length or count that points past the end is never read past nor taken.

#include "core/Error.h"

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace sorvanne {

class ByteCursor {
public:
    // `file` starts every message; empty when the caller adds the file itself.
    ByteCursor(std::span<const uint8_t> bytes, std::string file) : bytes_(bytes), file_(std::move(file)) {}

    int64_t offset() const { return at_; }
    int64_t size() const { return int64_t(bytes_.size()); }
    int64_t left() const { return size() - at_; }
    std::span<const uint8_t> bytes() const { return bytes_; }

    // "<file>: byte <at>: <why>", the one line a reader error is told in.
    static std::string place(const std::string& file, int64_t at, std::string_view why) {
        std::string line = file.empty() ? std::string() : file + ": ";
        return line + "byte " + std::to_string(at) + ": " + std::string(why);
    }
    [[noreturn]] void fail(int64_t at, std::string_view why) const { throw Error(place(file_, at, why)); }
    [[noreturn]] void fail(std::string_view why) const { fail(at_, why); }

    // Throws unless `n` bytes of `what` lie ahead (a negative `n` never does).
    void need(int64_t n, std::string_view what) const {
        if (n < 0 || n > left())
            fail(std::string(what) + " pide " + std::to_string(n) + " bytes y quedan " + std::to_string(left()));
    }
    // Moves to `at`, which may be the end but not past it.
    void seek(int64_t at, std::string_view what) {
        if (at < 0 || at > size())
            fail(std::string(what) + " apunta al byte " + std::to_string(at) + " y el archivo tiene " +
                 std::to_string(size()));
        at_ = at;
    }
    std::span<const uint8_t> take(int64_t n, std::string_view what) {
        need(n, what);
        const std::span<const uint8_t> out = bytes_.subspan(size_t(at_), size_t(n));
        at_ += n;
        return out;
    }
    void skip(int64_t n, std::string_view what) { take(n, what); }

    uint8_t u8(std::string_view what) { return take(1, what)[0]; }
    uint16_t le16(std::string_view what) {
        const uint8_t* p = take(2, what).data();
        return uint16_t(p[0] | p[1] << 8);
    }
    uint32_t le32(std::string_view what) {
        const uint8_t* p = take(4, what).data();
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    uint32_t be32(std::string_view what) {
        const uint8_t* p = take(4, what).data();
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    }
    float f32(std::string_view what) {
        const uint32_t bits = le32(what);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // A little-endian 32-bit length, `gap` bytes more (a tag), then that many bytes, which are taken;
    // a length past the end is told at its own offset.
    std::span<const uint8_t> block(int64_t gap, std::string_view what) {
        const int64_t at = at_;
        const uint32_t n = le32(what);
        skip(gap, what);
        if (int64_t(n) > left())
            fail(at, std::string(what) + " dice " + std::to_string(n) + " bytes y quedan " + std::to_string(left()));
        return take(n, what);
    }

    // A little-endian 32-bit count of records of `each` bytes that must all lie ahead; the message
    // names the count's own offset.
    uint32_t count(int64_t each, std::string_view what) {
        const int64_t at = at_;
        const uint32_t n = le32(what);
        // 64-bit: a count near 2^32 times a record must not wrap into a length that fits.
        if (int64_t(n) * each > left())
            fail(at, std::string(what) + " dice " + std::to_string(n) + " (" + std::to_string(int64_t(n) * each) +
                         " bytes) y quedan " + std::to_string(left()));
        return n;
    }

private:
    std::span<const uint8_t> bytes_;
    std::string file_;
    int64_t at_ = 0;
};

}  // namespace sorvanne
