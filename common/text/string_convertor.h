#pragma once
// Text conversion between code pages (GBK, UTF-8, ...) on iconv. Invalid input sequences are left
// out, an incomplete sequence at the end of the input is dropped. A converter whose source and
// target names are equal copies bytes unchanged.
#include <iconv.h>

#include <cstddef>
#include <stdexcept>
#include <string>

class CStringConvertor {
public:
    class CBadEncoding : public std::runtime_error {
    public:
        CBadEncoding(const std::string& from, const std::string& to)
            : std::runtime_error("can't convert from " + from + " to " + to)
        {
        }
    };

    // Throws CBadEncoding when iconv knows no conversion from source to target.
    CStringConvertor(const std::string& source, const std::string& target);
    ~CStringConvertor();
    CStringConvertor(const CStringConvertor&) = delete;
    CStringConvertor& operator=(const CStringConvertor&) = delete;

    // out := the converted bytes of input[0, length).
    void convert(const char* input, size_t length, std::string& out);
    void convert(const std::string& input, std::string& out) { convert(input.data(), input.size(), out); }

    bool active() const { return m_active; }

    static constexpr size_t kChunkSize = 4096;

private:
    void close();

    iconv_t m_cd = reinterpret_cast<iconv_t>(-1);
    bool m_active = false;
};
