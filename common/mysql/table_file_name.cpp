/*
 * Encodes a database or table name into the server's on-disk file name, one byte at a time.
 */
#include "common/mysql/table_file_name.h"

#include <cstdio>

bool tableFileName(std::string_view name, std::string& out)
{
    out.clear();
    if (name.empty())
        return false;
    for (unsigned char c : name) {
        // A NUL byte is also rejected; out is emptied so a partial encoding never reaches the
        // caller.
        if (c >= 0x80 || c == 0) {
            out.clear();
            return false;
        }
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') {
            out += char(c);
            continue;
        }
        char code[8];
        // Every other ASCII byte becomes five characters: a space (0x20) becomes "@0020".
        snprintf(code, sizeof code, "@%04x", unsigned(c));
        out += code;
    }
    return true;
}
