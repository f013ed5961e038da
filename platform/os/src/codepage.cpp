/*
 * Converts between UTF-8 and UTF-16, and finds where UTF-8 text can be cut without splitting a
 * character. Utf8ToUtf16 decodes one character at a time with DecodeOne and splits any character
 * above U+FFFF into a surrogate pair. Utf16ToUtf8 joins surrogate pairs back and encodes each
 * character through AppendUtf8. Malformed input on either side becomes U+FFFD instead of failing,
 * so both conversions always return a string.
 */
#include "os/codepage.h"

namespace os {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 character at text[i]; advances i. Malformed input yields U+FFFD and skips
// one byte (overlong forms, surrogates and values above U+10FFFF are malformed).
char32_t DecodeOne(const unsigned char* text, size_t length, size_t& i) {
    const unsigned char lead = text[i];
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    size_t extra;
    char32_t value;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        // A two-byte lead 110xxxxx carries 5 bits, and a result below 0x80 is overlong: C0 80
        // decodes to 0 and is replaced.
        extra = 1, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, value = lead & 0x07, minimum = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    // length - i counts the lead and the bytes after it, so it must exceed extra. A three-byte
    // lead with only two bytes left gives 2 <= 2 and is replaced.
    if (length - i <= extra) {
        ++i;
        return kReplacement;
    }
    for (size_t k = 1; k <= extra; ++k) {
        const unsigned char c = text[i + k];
        if ((c & 0xC0) != 0x80) {
            // Only the lead is skipped, so the byte that broke the sequence is decoded again as a
            // character of its own.
            ++i;
            return kReplacement;
        }
        value = (value << 6) | (c & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += extra + 1;
    return value;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::u16string Utf8ToUtf16(const char* text, size_t length) {
    std::u16string out;
    // Each UTF-8 byte yields at most one UTF-16 unit (four bytes give two units), so length is an
    // upper bound.
    out.reserve(length);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < length) {
        const char32_t c = DecodeOne(bytes, length, i);
        if (c >= 0x10000) {
            // E.g. U+1F600: 0xF600 >> 10 = 0x3D gives 0xD83D, and 0xF600 & 0x3FF = 0x200 gives
            // 0xDE00.
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string Utf16ToUtf8(const char16_t* text, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        char32_t c = text[i];
        // Only a high surrogate directly followed by a low one is joined; either one alone becomes
        // U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

size_t Utf8PrefixLength(const char* text, size_t length, size_t maxBytes) {
    if (length <= maxBytes)
        return length;
    size_t end = maxBytes;
    // Step back over continuation bytes so the cut falls before a lead byte.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    // E.g. "ab" followed by C3 A9 with maxBytes 3: text[3] is a continuation byte, so the result
    // is 2 and the two-byte character is left out whole.
    return end;
}

}  // namespace os
