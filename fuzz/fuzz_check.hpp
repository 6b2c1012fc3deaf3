#pragma once

// One fuzz iteration: the whole pipeline (reading, both label passes, every
// listing) on one input, into memory, with fresh state. Returns what went
// wrong, or an empty string when everything that must hold for any input held.

#include <cstdint>
#include <span>
#include <string>

#include "input/driver.hpp"
#include "input/error.hpp"
#include "input/writer.hpp"

namespace tandrel::fuzz {

inline constexpr uint64_t output_limit = uint64_t{64} << 10;

inline std::string check_one_input(std::span<const uint8_t> input) {
    static const std::string prologue = "\tOPT\tc+,at-,m-\n\n\txref\t__SN_GP_BASE\n\n";
    static const std::string assume = "\n\tASSUME\tgp:__SN_GP_BASE,.sdata,.sbss\n\n";
    std::string out;
    Writer writer = Writer::to_string(out, 16 << 10);
    writer.limit = output_limit;
    try {
        list_object(input, writer);
        writer.flush();
        if (out.compare(0, prologue.size(), prologue) != 0) return "listing does not start with the prologue";
        if (out.find(assume) == std::string::npos) return "listing has no ASSUME line";
    } catch (const InputError& error) {
        if (writer.written() != 0) return "an input error after output was written";
        if (error.message.empty()) return "an input error without a message";
    } catch (const OutputLimitReached&) {
        // A small file may declare gigabytes of listing; enough of it was made.
    }
    return {};
}

}  // namespace tandrel::fuzz
