/*
 * Category matching and the fixed-width text fields of the table layouts.
 */
#include "device/layouts.h"

#include <cstring>

#include "os/codepage.h"

int FindCategory(const TestConfig& config, uint32_t consumption, uint32_t duration) {
    const int used = UsedCategories(config);
    for (int k = 0; k < used; ++k) {
        const EventCategory& c = config.event[k];
        // Lower bounds include and upper bounds exclude: against an entry with consumption 100 to
        // 200, a consumption of 200 misses it and falls to a later entry or 0.
        if (consumption >= c.min_current && consumption < c.max_current && duration >= c.min_time &&
            duration < c.max_time)
            return k + 1;
    }
    return 0;
}

std::string ReadFixedText(const char* field, size_t width) {
    return std::string(field, strnlen(field, width));
}

bool WriteFixedText(char* field, size_t width, const std::string& text) {
    if (width == 0)
        return text.empty();
    // Text ends at its first NUL, as it would when read back.
    const size_t length = strnlen(text.c_str(), text.size());
    // At most width - 1 bytes are kept, so the memset always leaves at least one NUL; with width
    // 16, up to 15 bytes of text fit.
    const size_t kept = os::Utf8PrefixLength(text.data(), length, width - 1);
    std::memcpy(field, text.data(), kept);
    std::memset(field + kept, 0, width - kept);
    return kept == length;
}
