// What a call raised, for comparing category, code and message in one line.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "device/errors.h"

// A default value means nothing was thrown; Catch sets thrown only when it catches a KyException.
struct Caught {
    bool thrown = false;
    int32_t category = 0;
    uint32_t code = 0;
    std::string message;
};

template <class F>
Caught Catch(F&& f) {
    // Only KyException is caught; any other exception passes out to the test.
    try {
        f();
    } catch (const KyException& e) {
        return {true, e.Category(), e.Code(), e.What()};
    }
    return {};
}

inline std::ostream& operator<<(std::ostream& out, const Caught& c) {
    if (!c.thrown)
        return out << "(nothing thrown)";
    return out << "category " << c.category << ", code 0x" << std::hex << c.code << std::dec << ", \""
               << c.message << "\"";
}
