// The definition file (gwlog.xml) as the summary builder reads it: parsed from a file, then every
// XPath lookup the builder makes, with the element texts converted to GBK. Counts read from the
// file are followed as the builder follows them, up to a bound. Input: an XML file.
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "condenser/text/xml_document.h"
#include "fuzz/support/fuzz_runtime.h"
#include "fuzz/support/fuzz_scratch.h"

namespace {

// libxml2 reports every parse error on stderr: thousands of lines a second while fuzzing.
void quiet(void*, const char*, ...) {}

constexpr int kMaxTablesFollowed = 64;

std::string text(CXmlDocument& document, const std::string& xpath)
{
    CXmlNode node = document.lookup(xpath);
    std::string value = node.text();
    FUZZ_CHECK(node.found() || value.empty());
    return value;
}

int countAt(CXmlDocument& document, const std::string& xpath)
{
    int count = atoi(text(document, xpath).c_str());
    return count < 0 ? 0 : count > kMaxTablesFollowed ? kMaxTablesFollowed : count;
}

void walkDefinitions(CXmlDocument& document)
{
    char path[128];
    for (int i = 1, n = countAt(document, "/root/Mem/MidCnt"); i <= n; ++i) {
        snprintf(path, sizeof path, "/root/Mem/MidTab%d/Name", i);
        text(document, path);
        snprintf(path, sizeof path, "/root/Mem/MidTab%d/Create", i);
        text(document, path);
    }
    for (char kind : {'A', 'U', 'F', 'T'}) {
        snprintf(path, sizeof path, "/root/Conv/%c/MidCnt", kind);
        for (int i = 1, n = countAt(document, path); i <= n; ++i) {
            for (const char* element : {"Always", "Type", "Name", "Create", "Convert"}) {
                snprintf(path, sizeof path, "/root/Conv/%c/MidTab%d/%s", kind, i, element);
                text(document, path);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        xmlSetGenericErrorFunc(nullptr, quiet);
        return fuzz::prepare();
    }();
    (void)ready;
    static CXmlDocument document;
    std::string path = fuzz::writeScratchFile("xml/gwlog.xml", data, size);
    xmlDocPtr parsed = xmlParseFile(path.c_str());
    document.setDocument(parsed);
    walkDefinitions(document);
    document.setDocument(nullptr);
    return 0;
}
