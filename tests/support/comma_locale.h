// A numeric locale with a decimal comma, as a Qt program of a German user has it (Qt takes the
// user's locale at start-up), for the life of the object. Builds that locale with localedef into a
// folder of its own; Active() is false when the machine cannot.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "support/temp_dir.h"

class CommaLocale {
public:
    CommaLocale() {
        const std::string definition = m_dir.File("comma.def");
        std::ofstream(definition) << "LC_CTYPE\ncopy \"POSIX\"\nEND LC_CTYPE\n"
                                     "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\n"
                                     "grouping 3;3\nEND LC_NUMERIC\n";
        const std::string command = "localedef -c -i '" + definition + "' -f UTF-8 '" +
                                    m_dir.File("xx_COMMA.UTF-8") + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) == -1)
            return;
        m_locpath.reset(new ScopedEnv("LOCPATH", m_dir.Path()));
        m_active = std::setlocale(LC_NUMERIC, "xx_COMMA.UTF-8") != nullptr;
    }
    ~CommaLocale() { std::setlocale(LC_NUMERIC, "C"); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    bool Active() const { return m_active; }

private:
    TempDir m_dir;
    std::unique_ptr<ScopedEnv> m_locpath;
    bool m_active = false;
};

// Ends the test when the machine cannot make the locale: a skip, or a failure where
// KY_REQUIRE_COMMA_LOCALE is set (./test, which installs what localedef needs), so the locale
// tests cannot go quiet there.
#define KY_NEED_COMMA_LOCALE(comma)                                                             \
    do {                                                                                        \
        if (!(comma).Active()) {                                                                \
            if (std::getenv("KY_REQUIRE_COMMA_LOCALE") != nullptr)                              \
                FAIL() << "no locale with a decimal comma can be made here (localedef failed)"; \
            GTEST_SKIP() << "no locale with a decimal comma can be made here";                  \
        }                                                                                       \
    } while (false)
