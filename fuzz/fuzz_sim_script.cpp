// The simulator's signal scripts (kestrivane-sim --scripted FILE): any text is parsed or refused
// with a message, and a parsed script generates samples anywhere without trouble.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/signal_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    auto script = sim::ScriptedSignal::Parse(std::string(reinterpret_cast<const char*>(data), size), &error);
    if (!script) {
        if (error.empty())
            __builtin_trap();  // a refusal always says why
        return 0;
    }
    sim::SampleContext context;
    context.highRangeOnly = size % 2 == 1;
    std::vector<int32_t> counts(64);
    std::vector<uint16_t> words(64);
    for (const auto& seg : script->Segments()) {
        script->Generate(seg.start, counts.size(), context, counts.data(), words.data());
        if (seg.start >= 32)
            script->Generate(seg.start - 32, counts.size(), context, counts.data(), words.data());
    }
    script->Generate(UINT64_MAX - 64, counts.size(), context, counts.data(), words.data());
    return 0;
}
