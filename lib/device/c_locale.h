// Numbers shown to the user and written to files keep the point as the decimal separator, whatever
// locale the program runs in: a Qt program takes the user's locale at start-up, and "%.3f" would
// then write "2,500" into a comma-separated report or a configuration file that every program must
// read back, and show "-2,500 mA" beside read-outs that Qt formats with a point.
#pragma once

#include <locale.h>

// Switches the calling thread to the C locale for its life.
class ScopedCLocale {
public:
    ScopedCLocale() {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        m_previous = c ? uselocale(c) : static_cast<locale_t>(0);
    }
    ~ScopedCLocale() {
        if (m_previous)
            uselocale(m_previous);
    }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    locale_t m_previous;
};
