/*
 * Formats printf-style paths into caller buffers, rejects any result that does not fit whole, and
 * turns backslashes into slashes only in a result that fit.
 */
#include "common/platform/path.h"

#include <cstdarg>
#include <cstdio>

namespace platform {

void toSlashes(char* path)
{
    for (char* p = path; *p; ++p)
        if (*p == '\\')
            *p = '/';
}

static bool formatInto(char* buf, size_t size, const char* format, va_list args)
{
    int n = vsnprintf(buf, size, format, args);
    // vsnprintf returns the full length wanted: with size 256, a 300-character path gives n = 300,
    // so buf is emptied and false returned; size 0 writes nothing.
    if (n < 0 || size_t(n) >= size) {
        if (size)
            buf[0] = '\0';
        return false;
    }
    toSlashes(buf);
    return true;
}

bool formatPath(char* buf, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    bool ok = formatInto(buf, kPathBufferSize, format, args);
    va_end(args);
    return ok;
}

bool formatPathN(char* buf, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    bool ok = formatInto(buf, size, format, args);
    va_end(args);
    return ok;
}

}  // namespace platform
