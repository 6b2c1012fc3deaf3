/*
 * Turns the words of the command line into an Invocation, or throws UsageError with the message to
 * show. One pass sorts the words into options and positional words; the first positional word is
 * then looked up in a table of commands, and the rest become its arguments. Whether an option fits
 * the command is checked only after the pass, because options may come before the command's name.
 * The table also gives the least number of arguments, which the commands rely on when they index
 * into them.
 */
#include "librarian/options.hpp"

#include <array>
#include <string_view>

namespace tandrel {

namespace {

// `least_arguments` counts the words after the command's name. No upper limit is kept.
struct CommandRow {
    std::string_view name;
    Command command;
    size_t least_arguments;
    std::string_view needs;  // what a missing argument is called
};

// clang-format off
constexpr std::array<CommandRow, 5> commands = {{
    {"list",    Command::list,    1, "an ARCHIVE"},
    {"extract", Command::extract, 1, "an ARCHIVE"},
    {"disasm",  Command::disasm,  1, "an ARCHIVE"},
    {"find",    Command::find,    2, "an ARCHIVE and a SYMBOL"},
    {"create",  Command::create,  2, "an ARCHIVE and at least one OBJECT"},
}};
// clang-format on

constexpr std::string_view help_text =
    "Usage: tandrel-lib COMMAND [OPTIONS] ARGUMENTS\n"
    "Lists, searches, takes apart and builds library archives of LNK objects.\n"
    "\n"
    "Commands:\n"
    "  list [--json] ARCHIVE...              one line per member: name, date, object\n"
    "                                        size and exported symbols\n"
    "  extract [-C DIR] ARCHIVE [MEMBER...]  write members as NAME.OBJ into DIR\n"
    "                                        (default: the current folder)\n"
    "  disasm ARCHIVE [MEMBER...]            Tandrel's listing of each member\n"
    "  find ARCHIVE... SYMBOL                the members that export SYMBOL\n"
    "  create ARCHIVE OBJECT...              a new archive of the objects, in order\n"
    "\n"
    "Options:\n"
    "  --json             list: one JSON document per archive, each on one line\n"
    "  -C, --directory DIR  extract: the folder to write into\n"
    "  --help             show this help\n"
    "  --version          show the version\n"
    "\n"
    "Options may stand anywhere; \"--\" ends them. An ARCHIVE of \"-\" is read\n"
    "from standard input. create takes its dates from the files, or from\n"
    "SOURCE_DATE_EPOCH when it is set.\n";

// Names must match exactly, case included; null means there is no such command.
const CommandRow* find_command(std::string_view name) {
    for (const CommandRow& row : commands)
        if (row.name == name) return &row;
    return nullptr;
}

}  // namespace

Invocation parse_command_line(std::span<const std::string> words) {
    Invocation invocation;
    std::vector<std::string> positional;
    bool help = false;
    bool version = false;
    bool options_ended = false;
    std::string directory_option;  // as written, for the message when it does not apply
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // A lone "-" is an argument, since it can stand for standard input, and so is an empty
        // word. After "--" even "--json" is an argument.
        if (options_ended || word == "-" || word.empty() || word[0] != '-') {
            positional.push_back(word);
        } else if (word == "--") {
            options_ended = true;
        } else if (word == "--help" || word == "-h") {
            help = true;
        } else if (word == "--version") {
            version = true;
        } else if (word == "--json") {
            invocation.json = true;
        } else if (word == "-C" || word == "--directory") {
            // The next word is taken as the folder whatever it looks like: "-C --json" names a
            // folder "--json" and does not turn JSON on. When the option is repeated, the last
            // folder counts.
            if (i + 1 == words.size()) throw UsageError{"option " + word + " needs a folder"};
            directory_option = word;
            invocation.directory = words[++i];
        } else if (word.starts_with("--directory=")) {
            directory_option = "--directory";
            // 12 is the length of "--directory=", so "--directory=out" gives "out". With nothing
            // after the sign the folder is empty, which is refused further down.
            invocation.directory = word.substr(12);
        } else if (word.starts_with("-C")) {
            directory_option = "-C";
            // The folder is all that follows the two characters: "-Cout" gives "out", while
            // "-C=out" gives "=out".
            invocation.directory = word.substr(2);
        } else {
            throw UsageError{"unknown option " + word};
        }
    }
    // Help goes before version, and both before the checks on command and arguments, so "--help"
    // works with no command at all. An unknown option has already thrown inside the loop, even
    // next to "--help".
    if (help) return Invocation{Command::help, false, std::nullopt, {}};
    if (version) return Invocation{Command::version, false, std::nullopt, {}};
    if (positional.empty()) throw UsageError{"no command given"};
    const CommandRow* row = find_command(positional[0]);
    if (row == nullptr) throw UsageError{"unknown command " + positional[0]};
    invocation.command = row->command;
    invocation.arguments.assign(positional.begin() + 1, positional.end());
    if (invocation.json && row->command != Command::list) throw UsageError{"option --json is only for list"};
    // Tests whether a folder was given, not whether it is empty, so "list --directory=" is told
    // that the option is only for extract.
    if (invocation.directory && row->command != Command::extract)
        throw UsageError{"option " + directory_option + " is only for extract"};
    if (invocation.directory && invocation.directory->empty()) throw UsageError{"option " + directory_option + " needs a folder"};
    // Comes last, so a misplaced option is reported before a missing argument. "find LIB" leaves
    // one argument where two are needed and stops here.
    if (invocation.arguments.size() < row->least_arguments)
        throw UsageError{"missing argument: " + std::string(row->name) + " needs " + std::string(row->needs)};
    return invocation;
}

void print_help(Writer& out) { out.put(help_text); }

void print_version(Writer& out) {
    out.put("tandrel-lib (Tandrel) ");
    out.put(TANDREL_VERSION);
    out.put('\n');
}

void print_usage_line(Writer& out) { out.put("Usage: tandrel-lib COMMAND [OPTIONS] ARGUMENTS (see tandrel-lib --help)\n"); }

}  // namespace tandrel
