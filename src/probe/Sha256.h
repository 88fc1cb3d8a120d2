#pragma once
// SHA-256 of a stream of bytes, for comparing a downloaded boot file with the server's copy.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace probe {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Add(std::span<const std::uint8_t> data);
    // Lower-case hex; the object is spent afterwards.
    std::string Hex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace probe
