#pragma once

// One fuzz iteration: the whole pipeline (reading, both label passes, every
// listing) on one input, into memory, with fresh state. Returns what went
// wrong, or an empty string when everything that must hold for any input held.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "listing/document.hpp"
#include "support/error.hpp"
#include "support/writer.hpp"

namespace tandrel::fuzz {

inline constexpr uint64_t output_limit = uint64_t{64} << 10;

// Every input is listed twice: plainly, and as the command line lists it,
// read through a window that takes the file in small pieces and keeps only
// the section bytes (or, for every other input, as from a regular file, not
// even those: they are read again as they are listed). The two listings
// must match byte for byte. Large code sections are listed by two
// threads: for one input in four (chosen by its bytes, so that a run can be
// repeated) the second listing splits every code section into chunks of 2
// to 32 words that way. (Handing chunks between threads is dear under the
// sanitizers, so not every input does.) Returns the chunk size, 0 for none.
inline uint32_t chunk_words_for(std::span<const uint8_t> input) {
    uint32_t hash = 2166136261u;
    for (const uint8_t b : input) hash = (hash ^ b) * 16777619u;
    return hash % 4 == 0 ? 2 + (hash >> 8) % 31 : 0;
}

// One listing of the input into `out`; returns how it ended: "listed",
// "limit", or "error" and the message. An error must come before any output.
inline std::string list_into(std::span<const uint8_t> input, bool as_command_line, uint32_t chunk_words,
                             std::string& out) {
    Writer writer = Writer::to_string(out, 16 << 10);
    writer.set_limit(output_limit);
    try {
        if (!as_command_line) {
            list_object(input, writer, chunk_words);
        } else {
            // The file passes through the listing's window in pieces of 1
            // to 64 bytes, the sizes chosen by the input's own bytes.
            size_t given = 0;
            const auto source = [input, &given](uint8_t* to, size_t room) {
                size_t n = 1 + (given < input.size() ? input[given] % 64 : 0);
                n = std::min({n, room, input.size() - given});
                std::copy_n(input.data() + given, n, to);
                given += n;
                return n;
            };
            // Every other input as a regular file: its bytes read again.
            const auto read_again = [input](uint64_t at, uint8_t* to, size_t length) {
                if (at > input.size() || input.size() - at < length) report_error("read again past the end");
                std::copy_n(input.data() + at, length, to);
            };
            const bool regular = input.size() % 2 == 0;
            list_object(source, input.size(), writer, chunk_words, regular ? ByteReadAt(read_again) : ByteReadAt());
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
    std::string plain;
    std::string second;
    const std::string outcome = list_into(input, false, 0, plain);
    if (outcome.starts_with("error after") || outcome.starts_with("error without")) return "an input " + outcome;
    if (outcome == "listed") {
        if (plain.compare(0, prologue.size(), prologue) != 0) return "listing does not start with the prologue";
        if (plain.find(assume) == std::string::npos) return "listing has no ASSUME line";
    }
    const std::string again = list_into(input, true, chunk_words_for(input), second);
    if (again != outcome) return "plainly: " + outcome + ", as the command line lists: " + again;
    // Past the limit, the two may have stopped at different flushes.
    const size_t common = std::min(plain.size(), second.size());
    if (plain.compare(0, common, second, 0, common) != 0 ||
        (outcome != "limit" && plain.size() != second.size()))
        return "the two listings differ";
    return {};
}

}  // namespace tandrel::fuzz
