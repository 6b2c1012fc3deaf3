#pragma once

// The bundled example archive: every example object that Tandrel lists, as
// `tandrel-lib create` would store it with SOURCE_DATE_EPOCH set to the date
// below. `make_example_archive` writes it to examples/examples.lib together
// with what `tandrel-lib list` prints for it; a test keeps both current.

#include <ctime>
#include <string>
#include <vector>

#include "archive/archive.hpp"
#include "archive/member_names.hpp"
#include "archive/timestamp.hpp"
#include "example_objects.hpp"
#include "object/object_reader.hpp"
#include "support/error.hpp"

namespace tandrel::examples {

inline constexpr std::time_t example_archive_epoch = 832176578;  // 1996-05-15 16:09:38 UTC
inline constexpr CalendarTime example_archive_date = {1996, 5, 15, 16, 9, 38};

// The examples that go into the archive, in its order (the broken one stays out).
inline std::vector<Example> archived_examples() {
    std::vector<Example> chosen;
    for (Example& example : all_examples())
        if (example.name != "truncated") chosen.push_back(std::move(example));
    return chosen;
}

inline Bytes example_archive() {
    const std::vector<Example> examples = archived_examples();
    std::vector<NewMember> members;
    for (const Example& example : examples)
        members.push_back({member_name_from_path(example.name + ".obj"), encode_timestamp(example_archive_date),
                           read_exported_names(example.object), example.object});
    std::string text;
    Writer out = Writer::to_string(text);
    write_archive(members, out);
    out.flush();
    return Bytes(text.begin(), text.end());
}

}  // namespace tandrel::examples
