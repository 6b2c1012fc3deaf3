// create: a new archive of objects, written beside its final place and
// renamed into it, so that a failure leaves no archive and an existing one
// untouched.

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <optional>

#include "archive/archive.hpp"
#include "archive/member_names.hpp"
#include "archive/timestamp.hpp"
#include "librarian/commands.hpp"
#include "object/object_reader.hpp"
#include "support/error.hpp"
#include "support/files.hpp"

namespace tandrel {

namespace {

// std::tm counts years from 1900 and months from 0, so tm_year 99 and tm_mon 11 come out as 1999
// and 12.
CalendarTime calendar(const std::tm& parts) {
    return CalendarTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                        parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

// The same moment gives different timestamps by zone: `universal` takes the fields in UTC,
// otherwise they are those of the machine's local time.
uint32_t timestamp_of(std::time_t time, bool universal) {
    std::tm parts{};
    const bool converted = universal ? gmtime_r(&time, &parts) != nullptr : localtime_r(&time, &parts) != nullptr;
    // Conversion fails when the year does not fit std::tm. Such a time still gets a date from its
    // sign: the first of January of year 0 if it is negative, of year 9999 if not.
    if (!converted) return encode_timestamp(CalendarTime{time < 0 ? 0 : 9999, 1, 1, 0, 0, 0});
    return encode_timestamp(calendar(parts));
}

// SOURCE_DATE_EPOCH, when set: a whole number of seconds since 1970 (UTC).
std::optional<std::time_t> source_date_epoch() {
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    if (text == nullptr) return std::nullopt;
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an ERANGE left by an earlier call
    // would look like a failure here.
    errno = 0;
    const long long seconds = std::strtoll(text, &end, 10);
    // strtoll by itself would take leading spaces and a sign, so the first character must be a
    // digit; this also refuses an empty value. "12x" stops at the x, so *end is not the terminator
    // and the text is refused.
    if (*text < '0' || *text > '9' || *end != '\0' || errno == ERANGE ||
        seconds > std::numeric_limits<std::time_t>::max())
        report_error("not a whole number of seconds: \"%s\"", text);
    return static_cast<std::time_t>(seconds);
}

// An object read for the archive, and what its member will hold.
struct Input {
    std::string path;
    LoadedFile file;
    NewMember member;
};

}  // namespace

int create_command(const Invocation& invocation, Console& console) {
    const std::string& archive_path = invocation.arguments[0];
    if (archive_path == "-") {
        console.error(archive_path, "create writes a file; name one");
        return 1;
    }
    std::optional<std::time_t> epoch;
    try {
        // Read once before the first object, so a bad value is reported a single time and not
        // against each file.
        epoch = source_date_epoch();
    } catch (const InputError& error) {
        console.error("SOURCE_DATE_EPOCH", error.message);
        return 1;
    }

    // Every object is read and checked before the archive is begun.
    std::vector<Input> inputs;
    std::map<std::string, std::string> named;  // member name -> the file that gave it
    int status = 0;
    for (size_t i = 1; i < invocation.arguments.size(); ++i) {
        Input input;
        input.path = invocation.arguments[i];
        try {
            input.member.name = member_name_from_path(input.path);
            if (input.member.name.empty()) report_error("the file's name gives no member name");
            // emplace keeps the entry already there when the name is taken, so `earlier` leads to
            // the first file with that name, for the message. A name stays taken even if its file
            // fails a later step.
            const auto [earlier, fresh] = named.emplace(input.member.name, input.path);
            if (!fresh)
                report_error("its member name %s is already that of %s", shown(input.member.name).c_str(),
                             earlier->second.c_str());
            input.file = load_whole_file(input.path, false);
            input.member.object = input.file.bytes;
            input.member.exports = read_exported_names(input.member.object);
            // With the variable set, each member gets the same date, in UTC, whatever the file's
            // own date or the machine's zone. Without it, the file's modification time is taken as
            // local time.
            input.member.timestamp = epoch ? timestamp_of(*epoch, true) : timestamp_of(input.file.modified, false);
            check_new_member(input.member);
        } catch (const InputError& error) {
            console.error(input.path, error.message);
            // The loop goes on after a bad object, so one run reports the errors of all of them;
            // the status then ends the command before anything is written.
            status = 1;
            continue;
        }
        inputs.push_back(std::move(input));
    }
    if (status != 0) return status;

    std::vector<NewMember> members;
    members.reserve(inputs.size());
    for (const Input& input : inputs) members.push_back(input.member);
    try {
        write_file_replacing(
            archive_path, [&](Writer& out) { write_archive(members, out); }, std::nullopt, true);
    } catch (const InputError& error) {
        console.error(archive_path, error.message);
        return 1;
    }
    return 0;
}

}  // namespace tandrel
