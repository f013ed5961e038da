/*
 * Converts between fixed-width text fields and QString through ReadFixedText and WriteFixedText.
 */
#include "appcommon/table_text.h"

#include <cstring>
#include <vector>

#include "device/layouts.h"

namespace kyapp {

QString TableText(const char* field, size_t width) {
    return QString::fromStdString(ReadFixedText(field, width));
}

bool StoreTableText(char* field, size_t width, const QString& text) {
    // A zero-width field takes no text, so this reports that the text did not fit.
    if (width == 0)
        return false;
    std::vector<char> cut(width);
    const bool whole = WriteFixedText(cut.data(), width, text.toStdString());
    std::memcpy(field, cut.data(), strnlen(cut.data(), width) + 1);
    return whole;
}

}  // namespace kyapp
