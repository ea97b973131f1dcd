// Code page conversion (GBK and UTF-8 on iconv): any bytes in either direction, with inputs both
// within one conversion chunk and across chunk bounds. Text that came out of a conversion from
// GBK converts to GBK and back unchanged. Input: bytes of any encoding.
#include <cstdint>
#include <string>

#include "common/text/string_convertor.h"
#include "fuzz/support/fuzz_runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = fuzz::prepare();
    (void)ready;
    static CStringConvertor toUtf8("gbk", "utf-8");
    static CStringConvertor toGbk("utf-8", "gbk");
    static CStringConvertor same("gbk", "gbk");

    std::string input(reinterpret_cast<const char*>(data), size);
    // An odd first byte repeats the input past the converter's chunk, so that characters straddle
    // the chunk bounds at every offset the input's length gives.
    if (size > 0 && (data[0] & 1) != 0)
        while (input.size() <= CStringConvertor::kChunkSize)
            input.append(reinterpret_cast<const char*>(data), size);

    std::string utf8, gbk, utf8Again, gbkAgain, copy;
    toUtf8.convert(input, utf8);
    FUZZ_CHECK(utf8.size() <= 4 * input.size());
    toGbk.convert(input, gbk);
    FUZZ_CHECK(gbk.size() <= 2 * input.size());
    same.convert(input, copy);
    FUZZ_CHECK(copy == input);

    toGbk.convert(utf8, gbkAgain);
    toUtf8.convert(gbkAgain, utf8Again);
    FUZZ_CHECK(utf8Again == utf8);
    return 0;
}
