#pragma once

// Member names and file names: the name a member gets from the file it is
// made of, and the file name a stored member name may safely become.

#include <string>
#include <string_view>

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

}  // namespace tandrel
