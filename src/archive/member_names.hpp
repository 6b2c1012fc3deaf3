#pragma once

// Member names and file names: the name a member gets from the file it is
// made of, and the file name a stored member name may safely become.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

// The file's name (without its folders) up to its first ".", cut to 8 bytes,
// in upper case, without trailing blanks. Empty when the file name starts with "." or the path ends
// with "/".
std::string member_name_from_path(std::string_view path);

// A stored name made safe as one plain file name inside a folder: every byte
// that is not a printable ASCII character other than the blank, "/" and "\"
// becomes "_", and an empty name becomes "_". A name that is already safe
// comes back unchanged.
std::string safe_file_stem(std::string_view stored_name);

// The file a member is written to, among the files of all the members
// written into one folder, and what had to change to get it.
struct MemberFile {
    std::string name;      // e.g. "DEMO.OBJ", or "DUP-2.OBJ"
    bool unsafe = false;   // the stored name was not a plain file name (see safe_file_stem)
    bool renamed = false;  // its file name was already taken: a "-N" stands before the extension
};

// One file per stored name, in the same order: the safe stem followed by
// `extension`. File names are compared without regard to the case of ASCII
// letters, as some file systems compare them. Every member whose file name
// is free keeps it; each later member of a name already taken gets "-2",
// "-3", ... before the extension, the first that no other member has, so
// that no member is lost.
std::vector<MemberFile> member_files(std::span<const std::string_view> stored_names, std::string_view extension);

// The warnings for a member whose file name is not its stored name: its
// unsafe bytes were replaced, or its file name was taken and it is written,
// from the member at `member_offset` of the archive, as `file_name`.
std::string_view unsafe_name_warning();
std::string renamed_member_warning(uint64_t member_offset, std::string_view file_name);

}  // namespace tandrel
