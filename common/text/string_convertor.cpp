#include "common/text/string_convertor.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

[[noreturn]] void conversionFailed(int error)
{
    fprintf(stderr, "CStringConvert: iconv failed: %s\n", strerror(error));
    abort();
}
}  // namespace

CStringConvertor::CStringConvertor(const std::string& source, const std::string& target)
{
    m_active = source != target;
    if (!m_active)
        return;
    close();
    // "//IGNORE" makes glibc skip sequences it cannot convert instead of stopping at them.
    m_cd = iconv_open((target + "//IGNORE").c_str(), source.c_str());
    if (m_cd == kNoDescriptor)
        throw CBadEncoding(source, target);
}

CStringConvertor::~CStringConvertor()
{
    close();
}

void CStringConvertor::close()
{
    if (m_cd != kNoDescriptor) {
        iconv_close(m_cd);
        m_cd = kNoDescriptor;
    }
}

void CStringConvertor::convert(const char* input, size_t length, std::string& out)
{
    if (!m_active) {
        out.assign(input, length);
        return;
    }
    out.clear();
    iconv(m_cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state

    char chunk[kChunkSize];
    char* in = const_cast<char*>(input);
    size_t inLeft = length;
    char* next = chunk;
    size_t room = sizeof chunk;
    for (;;) {
        const char* before = in;
        size_t roomBefore = room;
        if (iconv(m_cd, &in, &inLeft, &next, &room) != size_t(-1))
            break;
        int error = errno;
        if (error == E2BIG) {
            out.append(chunk, size_t(next - chunk));
            next = chunk;
            room = sizeof chunk;
        } else if (error == EINVAL) {
            inLeft = 0;  // incomplete sequence at the end: dropped
        } else if (error == EILSEQ) {
            // Under "//IGNORE" glibc reports skipped input this way, sometimes before the end of
            // the input; the conversion just goes on. Should a call skip nothing, the byte is
            // dropped here so that the loop always moves on.
            if (inLeft == 0)
                break;
            if (in == before && room == roomBefore) {
                ++in;
                --inLeft;
            }
        } else {
            conversionFailed(error);
        }
    }
    out.append(chunk, size_t(next - chunk));
}
