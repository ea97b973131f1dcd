/*
 * Tests CXmlDocument over a small gwlog.xml that the fixture writes in UTF-8, with one non-ASCII
 * element name and non-ASCII element text, parses with libxml2 and hands to the document. lookup
 * takes an XPath expression and returns a CXmlNode whose text() comes back in GBK, and the
 * expression may itself be given in GBK to match a UTF-8 name. A path with no match, a result that
 * is not a node set, and an expression libxml2 cannot use all give a node whose found() is false
 * and whose text is empty.
 */
#include <gtest/gtest.h>

#include <libxml/parser.h>

#include <string>

#include "condenser/text/xml_document.h"
#include "support/scratch_dir.h"

namespace {

// The Alarm element's text as the GBK bytes text() is expected to return; the ASCII run in the
// middle is the same in both encodings.
const std::string kAlarmGbk =
    "\xb7\xa2\xcf\xd6\xc8\xd5\xd6\xbe\xce\xc4\xbc\xfe\xc8\xb1\xca\xa7\xa3\xac\xc7\xeb\xc1\xaa"
    "\xcf\xb5" "Quorlen" "\xcf\xe0\xb9\xd8\xbf\xcd\xb7\xfe\xc8\xcb\xd4\xb1\xb4\xa6\xc0\xed\xa3\xa1";
const std::string kStatGbk = "\xcd\xb3\xbc\xc6";  // "统计"

class XmlDocument : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string path = scratch / "gwlog.xml";
        writeFile(path,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<root>\n"
                  "  <Conv>\n"
                  "    <A><MidCnt>3</MidCnt><MidTab1><Prefix>day_a</Prefix></MidTab1></A>\n"
                  "    <统计><MidCnt>7</MidCnt></统计>\n"
                  "  </Conv>\n"
                  "  <Alarm>发现日志文件缺失，请联系Quorlen相关客服人员处理！</Alarm>\n"
                  "  <Empty/>\n"
                  "</root>\n");
        // xmlParseFile returns null when the file does not parse; the fatal assertion ends SetUp
        // there, so setDocument never gets a null tree and the test body is skipped.
        xmlDocPtr parsed = xmlParseFile(path.c_str());
        ASSERT_NE(parsed, nullptr);
        doc.setDocument(parsed);
    }

    ScratchDir scratch;
    CXmlDocument doc;
};

TEST_F(XmlDocument, FindsElementTextByPath)
{
    CXmlNode node = doc.lookup("/root/Conv/A/MidCnt");
    ASSERT_TRUE(node.found());
    EXPECT_EQ(node.text(), "3");
    EXPECT_EQ(doc.lookup("/root/Conv/A/MidTab1/Prefix").text(), "day_a");
}

TEST_F(XmlDocument, ElementTextComesInGbk)
{
    EXPECT_EQ(doc.lookup("/root/Alarm").text(), kAlarmGbk);
}

TEST_F(XmlDocument, GbkExpressionFindsUtf8ElementName)
{
    CXmlNode node = doc.lookup("/root/Conv/" + kStatGbk + "/MidCnt");
    ASSERT_TRUE(node.found());
    EXPECT_EQ(node.text(), "7");
}

TEST_F(XmlDocument, FirstNodeOfSetIsTaken)
{
    // The wildcard matches both children of Conv, and lookup takes the first node in document
    // order, so the answer is "3" from A rather than "7".
    EXPECT_EQ(doc.lookup("/root/Conv/*/MidCnt").text(), "3");
}

TEST_F(XmlDocument, MissingOrUnusableResultsGiveNoNode)
{
    // The four expressions cover a path with no match, an expression whose result is a number
    // rather than a node set, a malformed step, and an empty string.
    for (const char* xpath : {"/root/Conv/B/MidCnt", "count(/root/Conv)", "/root/[", ""}) {
        CXmlNode node = doc.lookup(xpath);
        EXPECT_FALSE(node.found()) << xpath;
        EXPECT_EQ(node.text(), "") << xpath;
    }
}

TEST_F(XmlDocument, EmptyElementHasEmptyText)
{
    CXmlNode node = doc.lookup("/root/Empty");
    ASSERT_TRUE(node.found());
    EXPECT_EQ(node.text(), "");
}

// A document that was never given a tree still answers lookups, with a node that is not found;
// nodeText of that node is empty too.
TEST(XmlDocumentWithoutFile, LookupFindsNothing)
{
    CXmlDocument doc;
    EXPECT_FALSE(doc.lookup("/root").found());
    EXPECT_EQ(doc.nodeText(doc.lookup("/root")), "");
}

}  // namespace
