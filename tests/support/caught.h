// What a call threw, for the tests: the category, code and message of the KyException it raised,
// compared field by field or printed whole. When the call returns, `thrown` is false and the
// message reads "(nothing thrown)", so a check of what was thrown fails then as well. Any other
// exception passes through (the test fails on it).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "device/errors.h"

constexpr char kNothingThrown[] = "(nothing thrown)";

struct Caught {
    bool thrown = false;
    int32_t category = 0;
    uint32_t code = 0;
    std::string message = kNothingThrown;
};

template <class F>
Caught Catch(F&& f) {
    try {
        f();
    } catch (const KyException& e) {
        return {true, e.Category(), e.Code(), e.What()};
    }
    return {};
}

// The message alone.
template <class F>
std::string Thrown(F&& f) {
    return Catch(f).message;
}

inline std::ostream& operator<<(std::ostream& out, const Caught& c) {
    if (!c.thrown)
        return out << kNothingThrown;
    return out << "category " << c.category << ", code 0x" << std::hex << c.code << std::dec << ", \""
               << c.message << "\"";
}
