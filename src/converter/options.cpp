/*
 * Reads the argument words in one pass from left to right into a ConverterOptions, and prints the
 * fixed help, version and usage texts. The loop only collects operands, since options may come
 * after them; whether there is one INPUT and an OUTPUT that suits the options is settled once the
 * words are read. Bad input leaves as a thrown ConverterUsageError, so no half-filled options
 * reach the caller.
 */
#include "converter/options.hpp"

#include <optional>
#include <string_view>
#include <vector>

#include "support/console.hpp"

namespace tandrel {

namespace {

constexpr std::string_view help_text =
    "Usage: tandrel-elf [OPTIONS] INPUT -o OUTPUT\n"
    "Converts an LNK object into an ELF object, or a library archive into a GNU\n"
    "ar archive of ELF objects, for the GNU linker.\n"
    "\n"
    "Options:\n"
    "  -o, --output OUTPUT   the file to write (\"-\": standard output); with\n"
    "                        --split, the folder to write into, which must exist\n"
    "  --split               a library archive becomes one NAME.o per member in\n"
    "                        the folder OUTPUT instead of one ar archive\n"
    "  --commons=common|bss  reserved-space symbols as ELF common symbols\n"
    "                        (default) or as definitions in their sections\n"
    "  --weak-externals      undefined symbols as weak\n"
    "  --help                show this help\n"
    "  --version             show the version\n"
    "\n"
    "Options may stand anywhere; \"--\" ends them. An INPUT of \"-\" is read from\n"
    "standard input. Nothing is written unless the whole input converts.\n";

// The match is exact, so an empty value, as from "--commons=", is refused like any unknown word.
CommonsAs commons_from(std::string_view value) {
    if (value == "common") return CommonsAs::Common;
    if (value == "bss") return CommonsAs::Bss;
    throw ConverterUsageError{"option --commons takes common or bss, not " + shown(value)};
}

}  // namespace

ConverterOptions parse_converter_command_line(std::span<const std::string> words) {
    ConverterOptions options;
    std::vector<std::string> positional;
    std::optional<std::string> output;
    bool help = false;
    bool version = false;
    bool options_ended = false;
    // The spellings of the option all end here, so "-o a --output=b" counts as given twice, even
    // with equal values. An empty name is refused before it is stored.
    const auto set_output = [&](const std::string& option, const std::string& value) {
        if (output) throw ConverterUsageError{"option " + option + " given twice"};
        if (value.empty()) throw ConverterUsageError{"option " + option + " needs a file name"};
        output = value;
    };
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // A lone "-" is an operand, and the test for an empty word must come before word[0] is
        // looked at. After "--" even "-o" lands here.
        if (options_ended || word == "-" || word.empty() || word[0] != '-') {
            positional.push_back(word);
        } else if (word == "--") {
            options_ended = true;
        } else if (word == "--help" || word == "-h") {
            help = true;
        } else if (word == "--version") {
            version = true;
        } else if (word == "--split") {
            options.split = true;
        } else if (word == "--weak-externals") {
            options.elf.weak_externals = true;
        } else if (word == "--commons") {
            if (i + 1 == words.size()) throw ConverterUsageError{"option --commons needs common or bss"};
            // The next word is taken as the value whatever it looks like: "--commons --split"
            // complains about --split instead of splitting.
            options.elf.commons = commons_from(words[++i]);
        } else if (word.starts_with("--commons=")) {
            options.elf.commons = commons_from(std::string_view(word).substr(10));
        } else if (word == "-o" || word == "--output") {
            if (i + 1 == words.size()) throw ConverterUsageError{"option " + word + " needs a file name"};
            set_output(word, words[++i]);
        } else if (word.starts_with("--output=")) {
            set_output("--output", word.substr(9));
        } else if (word.starts_with("-o")) {
            // Stands after the exact "-o", so something follows it here: "-oout.o" names out.o,
            // and "-output" names utput.
            set_output("-o", word.substr(2));
        } else {
            throw ConverterUsageError{"unknown option " + shown(word)};
        }
    }
    // Help wins over version, and either returns before the operand checks, so "--help" needs no
    // INPUT. A bad option has already thrown in the loop, so "--help --bogus" is still a usage
    // error.
    if (help) options.action = ConverterAction::help;
    if (version && !help) options.action = ConverterAction::version;
    if (help || version) return options;
    if (positional.empty()) throw ConverterUsageError{"no INPUT given"};
    if (positional.size() > 1) throw ConverterUsageError{"more than one INPUT given: " + shown(positional[1])};
    if (!output) throw ConverterUsageError{"no OUTPUT given (-o OUTPUT)"};
    if (options.split && *output == "-")
        throw ConverterUsageError{"option --split writes files into a folder, and -o - is standard output"};
    options.input = positional[0];
    options.output = *output;
    return options;
}

void print_converter_help(Writer& out) { out.put(help_text); }

void print_converter_version(Writer& out) {
    out.put("tandrel-elf (Tandrel) ");
    out.put(TANDREL_VERSION);
    out.put('\n');
}

void print_converter_usage_line(Writer& out) {
    out.put("Usage: tandrel-elf [OPTIONS] INPUT -o OUTPUT (see tandrel-elf --help)\n");
}

}  // namespace tandrel
