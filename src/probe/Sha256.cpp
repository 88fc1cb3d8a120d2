/*
 * Feeds bytes to an OpenSSL digest context kept behind a private struct, so that the header needs
 * no OpenSSL include.
 */
#include "probe/Sha256.h"

#include <openssl/evp.h>

namespace probe {

struct Sha256::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr);
}

Sha256::~Sha256() = default;

void Sha256::Add(std::span<const std::uint8_t> data) {
    EVP_DigestUpdate(state_->context, data.data(), data.size());
}

// Finalising ends the context's use, so this is called once, after the last Add.
std::string Sha256::Hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(state_->context, digest, &size);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        // High half first: 0x3A becomes "3a".
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 15];
    }
    return out;
}

} // namespace probe
