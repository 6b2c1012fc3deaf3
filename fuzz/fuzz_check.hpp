#pragma once

// One fuzz iteration: the whole pipeline (reading, both label passes, every
// listing) on one input, into memory, with fresh state. Returns what went
// wrong, or an empty string when everything that must hold for any input held.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "input/driver.hpp"
#include "input/error.hpp"
#include "input/writer.hpp"

namespace tandrel::fuzz {

inline constexpr uint64_t output_limit = uint64_t{64} << 10;

// Large code sections are listed by two threads; in the harness every code
// section of more than two words is, two words a chunk, and from copied
// section bytes, the file being overwritten once they are taken, as the
// command line lists. That listing must match the plain one-thread listing
// byte for byte.
inline constexpr uint32_t fuzz_chunk_words = 2;

// One listing of the input into `out`; returns how it ended: "listed",
// "limit", or "error" and the message. An error must come before any output.
inline std::string list_into(std::span<const uint8_t> input, uint32_t chunk_words, std::string& out) {
    Writer writer = Writer::to_string(out, 16 << 10);
    writer.limit = output_limit;
    try {
        if (chunk_words == 0) {
            list_object(input, writer, {}, 0);
        } else {
            std::vector<uint8_t> file(input.begin(), input.end());
            list_object(file, writer, [&file] { std::fill(file.begin(), file.end(), uint8_t{0xA5}); }, chunk_words);
        }
        writer.flush();
        return "listed";
    } catch (const InputError& error) {
        if (writer.written() != 0) return "error after output was written: " + error.message;
        if (error.message.empty()) return "error without a message";
        return "error " + error.message;
    } catch (const OutputLimitReached&) {
        // A small file may declare gigabytes of listing; enough of it was made.
        return "limit";
    }
}

inline std::string check_one_input(std::span<const uint8_t> input) {
    static const std::string prologue = "\tOPT\tc+,at-,m-\n\n\txref\t__SN_GP_BASE\n\n";
    static const std::string assume = "\n\tASSUME\tgp:__SN_GP_BASE,.sdata,.sbss\n\n";
    std::string one_thread;
    std::string two_threads;
    const std::string outcome = list_into(input, 0, one_thread);
    if (outcome.starts_with("error after") || outcome.starts_with("error without")) return "an input " + outcome;
    if (outcome == "listed") {
        if (one_thread.compare(0, prologue.size(), prologue) != 0) return "listing does not start with the prologue";
        if (one_thread.find(assume) == std::string::npos) return "listing has no ASSUME line";
    }
    const std::string two_outcome = list_into(input, fuzz_chunk_words, two_threads);
    if (two_outcome != outcome) return "one thread: " + outcome + ", two threads: " + two_outcome;
    // Past the limit, the two may have stopped at different flushes.
    const size_t common = std::min(one_thread.size(), two_threads.size());
    if (one_thread.compare(0, common, two_threads, 0, common) != 0 ||
        (outcome != "limit" && one_thread.size() != two_threads.size()))
        return "two threads listed other bytes than one";
    return {};
}

}  // namespace tandrel::fuzz
