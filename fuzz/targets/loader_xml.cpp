// The bulk loader's own XML reader (its table definitions): parsing any text, then a walk over
// every element the index holds with its text and attributes, and lookups by name.
// Input: an XML document.
#include <cstdint>
#include <string>

#include "bulkfeed/xml/xml_reader.h"
#include "fuzz/support/fuzz_runtime.h"

namespace {

constexpr int kMaxDepth = 64;

// Visits every element below the current parent, depth first; returns the number visited.
size_t walk(CXmlReader& reader, int depth, size_t size)
{
    size_t visited = 0;
    while (reader.FindNext(nullptr)) {
        FUZZ_CHECK(++visited <= size);
        std::string text = reader.ElementText();
        FUZZ_CHECK(text.size() <= size);
        (void)reader.AttributeValue("name");
        (void)reader.AttributeValue("");
        if (depth < kMaxDepth && reader.StepIn()) {
            visited += walk(reader, depth + 1, size);
            FUZZ_CHECK(reader.StepOut());
        }
    }
    return visited;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = fuzz::prepare();
    (void)ready;
    const std::string text(reinterpret_cast<const char*>(data), size);  // ends at its NUL
    CXmlReader reader;
    bool parsed = reader.Parse(text.c_str());
    FUZZ_CHECK(!parsed || reader.ErrorText().empty());
    walk(reader, 0, size);

    // Lookups by name, as the loader finds its definitions: the root, then each part by name.
    CXmlReader named;
    named.Parse(text.c_str());
    if (named.FindNext("root") && named.StepIn()) {
        for (const char* part : {"Mem", "Conv"}) {
            if (named.FindNext(part) && named.StepIn()) {
                while (named.FindNext("MidCnt"))
                    (void)named.ElementText();
                FUZZ_CHECK(named.StepOut());
            }
        }
        FUZZ_CHECK(named.StepOut());
    }
    return 0;
}
