#pragma once
// The server stores a database or table under a file name of its own: letters, digits and '_'
// stay as they are, every other character is written "@" and four lower-case hex digits of its
// code ("-" becomes "@002d", "." "@002e"). Code that looks for table files names them this way.
#include <string>
#include <string_view>

// The file name of a database or table name. False (out empty) for an empty name and for a
// name with a byte outside ASCII: the server writes those characters with tables of its own,
// and a guessed name would point at the wrong file.
bool tableFileName(std::string_view name, std::string& out);
