// Texts in the fixed-width fields of the device's tables, as the windows show and edit them.
#pragma once

#include <QString>

#include <cstddef>

namespace kyapp {

// The field's text up to its first NUL (the whole field when it holds none), as UTF-8.
QString TableText(const char* field, size_t width);
template <size_t N>
QString TableText(const char (&field)[N]) {
    return TableText(field, N);
}

// Copies the UTF-8 form of text and one NUL byte to the start of the field, cut at a character
// boundary so that both fit; the bytes after the NUL keep what they held. Returns false when the
// text had to be cut.
bool StoreTableText(char* field, size_t width, const QString& text);
template <size_t N>
bool StoreTableText(char (&field)[N], const QString& text) {
    return StoreTableText(field, N, text);
}

}  // namespace kyapp
