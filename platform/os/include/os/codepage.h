// The "ANSI code page" of the programs is UTF-8; wide text is UTF-16 in char16_t.
//
// Conversions never fail: a malformed UTF-8 sequence becomes U+FFFD when widened, and a lone
// surrogate becomes U+FFFD when narrowed, as the Windows conversions do with default flags.
#pragma once

#include <cstddef>
#include <string>

namespace os {

std::u16string Utf8ToUtf16(const char* text, size_t length);
std::string Utf16ToUtf8(const char16_t* text, size_t length);

inline std::u16string Utf8ToUtf16(const std::string& text) {
    return Utf8ToUtf16(text.data(), text.size());
}
inline std::string Utf16ToUtf8(const std::u16string& text) {
    return Utf16ToUtf8(text.data(), text.size());
}

// The length of the longest prefix of text[0, maxBytes) that ends on a character boundary.
size_t Utf8PrefixLength(const char* text, size_t length, size_t maxBytes);

}  // namespace os
