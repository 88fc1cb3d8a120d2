#pragma once
// Small helpers shared by the fuzz targets: the entry point's declaration, the length cap each
// target applies (the same under the fuzzer and in the replay), and a reader that takes typed
// values off the front of an input.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fuzz {

// Stops the process the way a sanitizer would, for a broken promise of the code under test.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    __builtin_trap();
}

class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return at_ >= size_; }

    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

    std::uint64_t u64() {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) {
            v = (v << 8) | byte();
        }
        return v;
    }

    double f64() {
        const std::uint64_t bits = u64();
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

    // Up to `n` bytes (fewer at the end of the input).
    std::string_view bytes(std::size_t n) {
        const std::size_t take = n < size_ - at_ ? n : size_ - at_;
        const std::string_view out(reinterpret_cast<const char*>(data_) + at_, take);
        at_ += take;
        return out;
    }

    std::string_view rest() { return bytes(size_ - at_); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

} // namespace fuzz
