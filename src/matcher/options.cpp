/*
 * Turns the argument words into a MatcherOptions and holds the help, version and usage texts. A
 * single pass sorts the words into options and positional words, and option values go through
 * number() or format_from(). Malformed input leaves as a MatcherUsageError. The positional words
 * are counted only after that pass, so a request for help or the version needs no PROGRAM, while a
 * bad option beside it still throws.
 */
#include "matcher/options.hpp"

#include <charconv>
#include <string_view>

#include "support/console.hpp"

namespace tandrel {

namespace {

constexpr std::string_view help_text =
    "Usage: tandrel-match [OPTIONS] PROGRAM LIBRARY...\n"
    "Finds which objects of the library archives and objects given a program\n"
    "holds, and where, and names the symbols they define and use.\n"
    "\n"
    "PROGRAM is the console's executable (\"PS-X EXE\"), an ELF executable, or\n"
    "with --base a raw memory image. LIBRARY is a library archive or an object.\n"
    "\n"
    "Options:\n"
    "  --format=FORMAT   text (default): one line per match, in address order;\n"
    "                    json: everything found, as one document;\n"
    "                    splat: the symbols as a splitter's symbol file;\n"
    "                    segments: the placed sections as a splitter's segments;\n"
    "                    ld: the symbols as linker-script assignments\n"
    "  --base=ADDRESS    PROGRAM is a raw memory image loaded at ADDRESS\n"
    "  --gp=ADDRESS      the value of gp, where the program does not give it\n"
    "  --near=PERCENT    also report near misses: objects and functions found\n"
    "                    nowhere whose words agree at one place by PERCENT\n"
    "  --min-bits=N      report a match alone only when its code has at least\n"
    "                    N bits that no patch writes (default 128)\n"
    "  --help            show this help\n"
    "  --version         show the version\n"
    "\n"
    "Addresses are hexadecimal with 0x, or decimal. Options may stand anywhere;\n"
    "\"--\" ends them.\n";

// std::from_chars reads no 0x prefix, so the prefix is cut off here and selects base 16: "0x1F"
// and "31" both give 31. A bare "0x" is too short for that test, stays decimal and is refused at
// the x.
uint64_t number(std::string_view option, std::string_view text, uint64_t most) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole text must be used up, so "12k" fails. A minus sign fails too, as the type is
    // unsigned, and a value past 64 bits comes back as an error. `most` itself is still allowed.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value > most)
        throw MatcherUsageError{"option " + std::string(option) + " takes a number up to " + std::to_string(most) +
                                ", not " + shown(text)};
    return value;
}

ReportFormat format_from(std::string_view value) {
    if (value == "text") return ReportFormat::text;
    if (value == "json") return ReportFormat::json;
    if (value == "splat") return ReportFormat::splat;
    if (value == "segments") return ReportFormat::segments;
    if (value == "ld") return ReportFormat::ld;
    throw MatcherUsageError{"option --format takes text, json, splat, segments or ld, not " + shown(value)};
}

}  // namespace

MatcherOptions parse_matcher_command_line(std::span<const std::string> words) {
    MatcherOptions options;
    std::vector<std::string> positional;
    bool help = false;
    bool version = false;
    bool options_ended = false;
    // An option with a value, as --name=VALUE or --name VALUE.
    const auto value_of = [&](size_t& i, std::string_view name) -> std::optional<std::string_view> {
        const std::string_view word = words[i];
        if (word == name) {
            if (i + 1 == words.size()) throw MatcherUsageError{"option " + std::string(name) + " needs a value"};
            // Moving `i` here keeps the loop from reading the value again as a word of its own.
            // The next word is taken whatever it looks like: in "--gp --help" the value is
            // "--help", which number() then refuses.
            return std::string_view(words[++i]);
        }
        // Asking for '=' right after the name keeps a longer word such as "--baseline" from
        // passing as --base. "--base=" gives an empty value, which number() refuses.
        if (word.size() > name.size() && word.starts_with(name) && word[name.size()] == '=')
            return word.substr(name.size() + 1);
        return std::nullopt;
    };
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // A lone "-" and an empty word are positional. After the first "--" everything is,
        // including a second "--".
        if (options_ended || word == "-" || word.empty() || word[0] != '-') {
            positional.push_back(word);
        } else if (word == "--") {
            options_ended = true;
        } else if (word == "--help" || word == "-h") {
            help = true;
        } else if (word == "--version") {
            version = true;
        } else if (const auto format = value_of(i, "--format")) {
            options.format = format_from(*format);
        } else if (const auto base = value_of(i, "--base")) {
            // The limit passed to number() makes the narrowing lossless. An option given twice
            // keeps its last value.
            options.base = static_cast<uint32_t>(number("--base", *base, UINT32_MAX));
        } else if (const auto gp = value_of(i, "--gp")) {
            options.match.gp = static_cast<uint32_t>(number("--gp", *gp, UINT32_MAX));
        } else if (const auto near = value_of(i, "--near")) {
            options.match.near_percent = static_cast<unsigned>(number("--near", *near, 100));
        } else if (const auto bits = value_of(i, "--min-bits")) {
            options.match.min_bits = number("--min-bits", *bits, UINT32_MAX);
        } else {
            throw MatcherUsageError{"unknown option " + shown(word)};
        }
    }
    // Help wins when both are asked for, whatever their order. Returning before the positional
    // checks leaves program and libraries empty, so callers must look at action first.
    if (help) options.action = MatcherAction::help;
    if (version && !help) options.action = MatcherAction::version;
    if (help || version) return options;
    if (positional.empty()) throw MatcherUsageError{"no PROGRAM given"};
    if (positional.size() < 2) throw MatcherUsageError{"no LIBRARY given"};
    options.program = positional[0];
    options.libraries.assign(positional.begin() + 1, positional.end());
    return options;
}

void print_matcher_help(Writer& out) { out.put(help_text); }

void print_matcher_version(Writer& out) {
    out.put("tandrel-match (Tandrel) ");
    out.put(TANDREL_VERSION);
    out.put('\n');
}

void print_matcher_usage_line(Writer& out) {
    out.put("Usage: tandrel-match [OPTIONS] PROGRAM LIBRARY... (see tandrel-match --help)\n");
}

}  // namespace tandrel
