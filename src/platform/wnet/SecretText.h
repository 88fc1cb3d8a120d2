#pragma once
// A text that holds a secret (a password): its memory is overwritten with zeros when it is
// cleared or destroyed. Not copyable, so no stray copy outlives it.

#include <string>
#include <string_view>

namespace wnet {

class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::wstring_view text);
    SecretText(SecretText&& other) noexcept;
    SecretText& operator=(SecretText&& other) noexcept;
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    ~SecretText();

    const std::wstring& text() const { return text_; }
    bool empty() const { return text_.empty(); }
    void clear();

private:
    std::wstring text_;
};

// Overwrites the whole buffer of `text` (up to its capacity) with zeros and empties it. For
// callers that must clear their own copy of a password.
void WipeText(std::wstring& text);

} // namespace wnet
