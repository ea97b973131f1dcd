#include "tools/logstore_writer/record_factory.h"

#include "common/byte_codec.h"

namespace lsw {

std::vector<uint32_t> recordTypesOf(char logType)
{
    switch (logType) {
    case 'A': return {2, 7, 8, 9, 10};
    case 'T': return {6, 15};
    case 'F': return {1};
    case 'Q': return {14};
    case 'W': return {3};
    case 'I': return {4};
    case 'S': return {11};
    }
    return {};
}

GeneratedRecord makeRecord(char logType, uint32_t number, Rng& rng)
{
    std::vector<uint32_t> types = recordTypesOf(logType);
    GeneratedRecord g;
    g.facts.type = types.empty() ? 0 : types[rng.below(uint32_t(types.size()))];
    g.record.type = g.facts.type;
    std::string& p = g.record.payload;
    p.assign(72 + rng.below(64), '\0');
    encodeU32(p.data(), number);
    encodeU32(p.data() + 40, 3);
    return g;
}

}  // namespace lsw
