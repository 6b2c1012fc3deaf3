/*
 * Runs the matching command from its argument words to an exit status. The words become options,
 * the program image is read first, then each library is added to one kit, and the match result
 * goes to the writer for the chosen format. Reports go to the output stream, while messages and
 * the closing summary go to the error stream.
 */
#include "matcher/matcher.hpp"

#include <chrono>
#include <cstdio>

#include "match/kit.hpp"
#include "match/match.hpp"
#include "match/program.hpp"
#include "matcher/options.hpp"
#include "matcher/reports.hpp"
#include "support/console.hpp"
#include "support/error.hpp"
#include "support/files.hpp"

namespace tandrel {

namespace {

void write_summary(const Kit& kit, const MatchResult& result, double seconds, Console& console) {
    size_t whole = 0;
    size_t partial = 0;
    size_t ambiguous = 0;
    for (const Match& m : result.matches) {
        // This test must come first, because the next branch dereferences the chosen placement,
        // which an ambiguous match may not have.
        if (m.ambiguous()) {
            ++ambiguous;
        } else if (result.placements[*m.chosen()].partial) {
            ++partial;
        } else {
            ++whole;
        }
    }
    char line[320];
    std::snprintf(line, sizeof line,
                  "%zu objects read (%zu skipped), %zu matched whole, %zu partial, %zu ambiguous, %zu too small "
                  "alone; %zu symbols named, %zu conflicts; %.3f s\n",
                  kit.objects.size(), kit.skipped, whole, partial, ambiguous, result.below_threshold,
                  result.symbols.size(), result.conflicts.size(), seconds);
    // The report is flushed before the summary is written, so the two keep their order when both
    // streams lead to the same terminal.
    console.out.flush();
    console.err.put(console.program);
    console.err.put(": ");
    console.err.put(line);
    console.err.flush();
}

// Returns 1 when an input cannot be read and 0 otherwise, even when nothing matched.
int match(const MatcherOptions& options, Console& console) {
    const auto started = std::chrono::steady_clock::now();
    LoadedFile program_file;
    ProgramImage program;
    try {
        program_file = load_whole_file(options.program, true);
        program = read_program(std::span<const uint8_t>(program_file.bytes.data(), program_file.bytes.size()),
                               options.base);
    } catch (const InputError& error) {
        console.error(options.program == "-" ? "standard input" : options.program, error.message);
        return 1;
    }
    Kit kit;
    // The first library that fails ends the run, while a warning from inside one lets the reading
    // go on.
    for (const std::string& path : options.libraries) {
        try {
            add_library(kit, path, [&](std::string_view where, std::string_view message) {
                console.warning(where, message);
            });
        } catch (const InputError& error) {
            console.error(path, error.message);
            return 1;
        }
    }
    const MatchResult result = match_program(program, kit, options.match);
    const Report report{program, kit, result};
    switch (options.format) {
        case ReportFormat::text: write_text(report, console.out); break;
        case ReportFormat::json: write_json(report, console.out); break;
        case ReportFormat::splat: write_splat(report, console.out); break;
        case ReportFormat::segments: write_segments(report, console.out); break;
        case ReportFormat::ld: write_ld(report, console.out); break;
    }
    console.out.flush();
    // The time covers reading the inputs and writing the report as well as the matching.
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    // The other formats get no summary.
    if (options.format == ReportFormat::text) write_summary(kit, result, took.count(), console);
    return 0;
}

}  // namespace

int run_matcher(std::span<const std::string> words, Writer& out, Writer& err) {
    Console console{"tandrel-match", out, err};
    return run_guarded(console, [&] {
        MatcherOptions options;
        // A usage error is caught here and returns 2, which sets it apart from the 1 of an
        // unreadable input.
        try {
            options = parse_matcher_command_line(words);
        } catch (const MatcherUsageError& usage) {
            err.put("tandrel-match: ");
            err.put(usage.message);
            err.put('\n');
            print_matcher_usage_line(err);
            err.flush();
            return 2;
        }
        switch (options.action) {
            case MatcherAction::help:
                print_matcher_help(out);
                return 0;
            case MatcherAction::version:
                print_matcher_version(out);
                return 0;
            case MatcherAction::match:
                return match(options, console);
        }
        // Reached only if the action holds none of the listed values.
        return 1;
    });
}

}  // namespace tandrel
