#include "platform/wnet/SecretText.h"

#include <cstring>

namespace wnet {

namespace {

// Zeros that the compiler may not drop as dead stores.
void wipe(void* data, std::size_t size) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    while (size-- > 0) {
        *p++ = 0;
    }
}

} // namespace

void WipeText(std::wstring& text) {
    // The whole buffer, including what a shorter earlier value left behind.
    text.resize(text.capacity());
    wipe(text.data(), text.size() * sizeof(wchar_t));
    text.clear();
}

SecretText::SecretText(std::wstring_view text) {
    text_.reserve(text.size());
    text_.assign(text);
}

SecretText::SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) {
    WipeText(other.text_);
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
    if (this != &other) {
        WipeText(text_);
        text_ = std::move(other.text_);
        WipeText(other.text_);
    }
    return *this;
}

SecretText::~SecretText() {
    WipeText(text_);
}

void SecretText::clear() {
    WipeText(text_);
}

} // namespace wnet
