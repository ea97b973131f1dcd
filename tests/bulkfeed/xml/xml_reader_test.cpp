// The loader's XML reader: navigation by name, element text and attributes with entities, and
// the error texts of damaged documents, on which navigation still works.
#include <gtest/gtest.h>

#include <string>

#include "bulkfeed/xml/xml_reader.h"
#include "support/scratch_dir.h"

namespace {

// FindNext works only among the siblings of the current level, so the root must be found before
// StepIn can reach its children. The &amp; entity comes back decoded, and a missing attribute
// gives an empty string, not a failure.
TEST(XmlReader, TableDefinitionByAttributeAndText)
{
    CXmlReader xml;
    ASSERT_TRUE(xml.Parse("<root><table table=\"x\">A&amp;B</table></root>"));
    EXPECT_EQ(xml.ErrorText(), "");
    ASSERT_TRUE(xml.FindNext("root"));
    ASSERT_TRUE(xml.StepIn());
    ASSERT_TRUE(xml.FindNext("table"));
    EXPECT_EQ(xml.AttributeValue("table"), "x");
    EXPECT_EQ(xml.ElementText(), "A&B");
    EXPECT_EQ(xml.AttributeValue("missing"), "");
}

// Tag names must match in full: "tables" and "tab" are passed over, although one holds the
// searched name and the other is held by it. A prefix match either way would return "many" or
// "short".
TEST(XmlReader, NameMatchesWholeTagNamesOnly)
{
    CXmlReader xml;
    ASSERT_TRUE(xml.Parse("<root><tables>many</tables><tab>short</tab><table>one</table></root>"));
    ASSERT_TRUE(xml.FindNext("root"));
    ASSERT_TRUE(xml.StepIn());
    ASSERT_TRUE(xml.FindNext("table"));
    EXPECT_EQ(xml.ElementText(), "one");
    EXPECT_FALSE(xml.FindNext("table"));
    EXPECT_EQ(xml.ElementText(), "one");  // a failed search leaves the position

    // A name may carry a path-like tail after the tag name.
    CXmlReader tail;
    ASSERT_TRUE(tail.Parse("<root><table>t</table></root>"));
    ASSERT_TRUE(tail.FindNext("root"));
    ASSERT_TRUE(tail.StepIn());
    // This checks only that the search succeeds with the tail present, not which element an index
    // would pick.
    EXPECT_TRUE(tail.FindNext("table[1]"));
}

// A null name and an empty name both match any element. The comment between a and b is not an
// element and is skipped. The empty <c/> adds only its separator, so seen builds as "1;" + "2;" +
// ";" = "1;2;;".
TEST(XmlReader, EmptyNameMatchesAnyElementInOrder)
{
    CXmlReader xml;
    ASSERT_TRUE(xml.Parse("<r><a>1</a><!-- c --><b>2</b><c/></r>"));
    ASSERT_TRUE(xml.FindNext(nullptr));
    ASSERT_TRUE(xml.StepIn());
    std::string seen;
    while (xml.FindNext(""))
        seen += xml.ElementText() + ";";
    EXPECT_EQ(seen, "1;2;;");
}

// Each level keeps its own position. StepOut restores the parent's position and still remembers
// the child, so the next StepIn returns to that child. A FindNext at the parent level makes the
// child be forgotten, so StepIn then starts with no position.
TEST(XmlReader, StepOutLeavesTheChildForTheNextStepIn)
{
    CXmlReader xml;
    ASSERT_TRUE(xml.Parse("<root><t name='a'><A>defA</A><B>defB</B></t><t name='b'><A>other</A></t></root>"));
    EXPECT_FALSE(xml.StepIn());   // no main position yet
    EXPECT_FALSE(xml.StepOut());  // no parent
    ASSERT_TRUE(xml.FindNext("root"));
    ASSERT_TRUE(xml.StepIn());
    ASSERT_TRUE(xml.FindNext("t"));
    EXPECT_EQ(xml.ElementText(), "");  // holds child elements
    ASSERT_TRUE(xml.StepIn());
    ASSERT_TRUE(xml.FindNext("A"));
    EXPECT_EQ(xml.ElementText(), "defA");
    ASSERT_TRUE(xml.StepOut());
    EXPECT_EQ(xml.AttributeValue("name"), "a");
    ASSERT_TRUE(xml.StepIn());  // back at A
    EXPECT_EQ(xml.ElementText(), "defA");
    ASSERT_TRUE(xml.FindNext("B"));
    EXPECT_EQ(xml.ElementText(), "defB");
    ASSERT_TRUE(xml.StepOut());
    ASSERT_TRUE(xml.FindNext("t"));  // the next t: the child is forgotten
    EXPECT_EQ(xml.AttributeValue("name"), "b");
    ASSERT_TRUE(xml.StepIn());
    EXPECT_EQ(xml.ElementText(), "");  // no main position inside yet
    ASSERT_TRUE(xml.FindNext("A"));
    EXPECT_EQ(xml.ElementText(), "other");
}

// Text is built in document order. The comment and the processing instruction add nothing. CDATA
// is copied as it stands, including a '<' that would otherwise open a tag, and &lt;x&gt; is
// decoded. The result is "create " + "a<b & c" + " <x>" + " end".
TEST(XmlReader, ElementTextTakesCdataAndLeavesOutOtherNodes)
{
    CXmlReader xml;
    ASSERT_TRUE(xml.Parse("<r>create <!-- note --><![CDATA[a<b & c]]> &lt;x&gt;<?pi data?> end</r>"));
    ASSERT_TRUE(xml.FindNext("r"));
    EXPECT_EQ(xml.ElementText(), "create a<b & c <x> end");
}

struct EntityCase {
    const char* text;
    std::string decoded;
};

// The same decoding is expected in three places: the free function, element text and an attribute
// value. Code points above 127 come out as their UTF-8 byte sequences. Anything the decoder
// refuses is kept exactly as written, not dropped. This covers unknown names, a missing semicolon,
// non-digit characters, empty numbers, codes no character has, zero, and numbers whose ';' lies
// further away than the decoder looks.
TEST(XmlReader, EntityDecoding)
{
    const EntityCase cases[] = {
        {"&lt;&amp;&gt;&apos;&quot;", "<&>'\""},
        {"&#65;", "A"},
        {"&#x41;&#x4e2d;", "A\xE4\xB8\xAD"},
        {"&#65535;", "\xEF\xBF\xBF"},
        {"&#1234567;", "&#1234567;"},  // semicolon beyond reach
        {"&#x1F600;", "&#x1F600;"},    // semicolon beyond reach
        {"&nbsp;", "&nbsp;"},          // unknown name
        {"&amp", "&amp"},              // no semicolon
        {"&#6A;", "&#6A;"},
        {"&#;&#x;", "&#;&#x;"},
        {"&#xD800;", "&#xD800;"},  // no character has this code
        {"a&#0;b", "a&#0;b"},      // code 0 would end the text: kept as written
        {"&#00;", "&#00;"},
        {"tail &", "tail &"},
    };
    for (const EntityCase& c : cases) {
        EXPECT_EQ(decodeXmlEntities(c.text), c.decoded) << c.text;
        CXmlReader xml;
        // No case text holds a raw double quote, so placing it inside a double-quoted attribute
        // still gives a document that parses.
        ASSERT_TRUE(xml.Parse((std::string("<r a=\"") + c.text + "\">" + c.text + "</r>").c_str())) << c.text;
        ASSERT_TRUE(xml.FindNext("r"));
        EXPECT_EQ(xml.ElementText(), c.decoded) << c.text;
        EXPECT_EQ(xml.AttributeValue("a"), c.decoded) << c.text;
    }
}

// Values may be single-quoted, double-quoted or unquoted, with spaces or tabs around '='. The
// lookup "on" returns empty although "one" begins with it, so attribute names also match in full.
// A self-closing element has empty text.
TEST(XmlReader, AttributeForms)
{
    CXmlReader xml;
    ASSERT_TRUE(xml.Parse("<r one='1' two = \"2 &gt; 1\" three=x four\t=\t'a\"b' empty=''/>"));
    ASSERT_TRUE(xml.FindNext("r"));
    EXPECT_EQ(xml.AttributeValue("one"), "1");
    EXPECT_EQ(xml.AttributeValue("two"), "2 > 1");
    EXPECT_EQ(xml.AttributeValue("three"), "x");
    EXPECT_EQ(xml.AttributeValue("four"), "a\"b");
    EXPECT_EQ(xml.AttributeValue("empty"), "");
    EXPECT_EQ(xml.AttributeValue("on"), "");
    EXPECT_EQ(xml.AttributeValue(nullptr), "");
    EXPECT_EQ(xml.ElementText(), "");
}

struct ErrorCase {
    const char* name;
    const char* text;
    std::string errors;
};

// Several errors are joined with ", " in the order they are found. Offsets count from 0 at the '<'
// of the construct. In "<a></b>", the end tag at offset 3 mismatches first, and then a is still
// open at the end. A construct left open at the top level leaves no element at all, so "No root
// element" follows it.
TEST(XmlReader, ErrorTexts)
{
    const ErrorCase cases[] = {
        {"absent", nullptr, "Empty document"},
        {"empty", "", "Empty document"},
        {"no element", "  <!-- only -->  ", "No root element"},
        {"two roots", "<a/><b/>", "Root element has sibling"},
        {"mismatched end tag", "<a></b>",
         "End tag 'b' at offset 3 does not match start tag 'a' at offset 0, Element 'a' at offset 0 not ended"},
        {"end tag without start", "<a></a></c>", "No start tag for end tag 'c' at offset 7"},
        {"inner element not ended", "<a><b></a>", "Element 'b' at offset 3 not ended"},
        {"bad tag name", "<a>< b</a>", "Incorrect tag name character at offset 3"},
        {"tag name starting with a digit", "<a><1/></a>", "Incorrect tag name character at offset 3"},
        {"tag not closed", "<a x='1", "Incorrect Element tag at offset 0, No root element"},
        {"bad end tag", "<a></a x>", "Incorrect Element end tag at offset 3, Element 'a' at offset 0 not ended"},
        {"bad ! tag", "<a><!x></a>", "Incorrect ! tag at offset 3"},
        {"comment", "<a><!-- open", "Comment at offset 3 unterminated, Element 'a' at offset 0 not ended"},
        {"CDATA", "<a><![CDATA[x", "CDATA Section at offset 3 unterminated, Element 'a' at offset 0 not ended"},
        {"processing instruction", "<?xml version='1.0'", "Processing instruction at offset 0 unterminated, No root element"},
        {"doctype", "<!DOCTYPE a [ <!ENTITY x 'y'> ", "Doctype at offset 0 unterminated, No root element"},
    };
    for (const ErrorCase& c : cases) {
        CXmlReader xml;
        EXPECT_FALSE(xml.Parse(c.text)) << c.name;
        EXPECT_EQ(xml.ErrorText(), c.errors) << c.name;
        EXPECT_FALSE(xml.WellFormed()) << c.name;
    }
}

TEST(XmlReader, WellFormedDocumentsWithPrologue)
{
    CXmlReader xml;
    // Before the root, the reader accepts an XML declaration, a doctype with an internal subset,
    // and a comment, and it accepts whitespace after the root.
    EXPECT_TRUE(xml.Parse("<?xml version=\"1.0\"?>\n<!DOCTYPE r [ <!ELEMENT r ANY> ]>\n<!-- c -->\n<r>x</r>\n"));
    EXPECT_EQ(xml.ErrorText(), "");
    // A new parse starts from nothing.
    EXPECT_FALSE(xml.Parse("<a/><b/>"));
    EXPECT_TRUE(xml.Parse("<a/>"));
    EXPECT_EQ(xml.ErrorText(), "");
}

TEST(XmlReader, DamagedDocumentIsStillNavigable)
{
    CXmlReader xml;
    EXPECT_FALSE(xml.Parse("<root><table table='A'>create A</table><table table='B'>create B</root>"));
    // Offset 39 is where the second <table starts: 6 for <root>, 17 for the first start tag, 8 for
    // its text and 8 for its end tag. The closing </root> still ends root, so only the inner table
    // is reported.
    EXPECT_EQ(xml.ErrorText(), "Element 'table' at offset 39 not ended");
    ASSERT_TRUE(xml.FindNext("root"));
    ASSERT_TRUE(xml.StepIn());
    ASSERT_TRUE(xml.FindNext("table"));
    ASSERT_TRUE(xml.FindNext("table"));
    EXPECT_EQ(xml.AttributeValue("table"), "B");
    // The unclosed table's text stops at </root>, and it does not include that end tag.
    EXPECT_EQ(xml.ElementText(), "create B");
}

TEST(XmlReader, ReadsTheShippedDefinitionFile)
{
    CXmlReader xml;
    // The file is read from the source tree, so a change to the file that is actually installed
    // breaks this test.
    const std::string text = readFile(std::string(TEST_SOURCE_DIR) + "/deploy/hx/xml/gwlog.xml");
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(xml.Parse(text.c_str())) << xml.ErrorText();
    ASSERT_TRUE(xml.FindNext("root"));
    ASSERT_TRUE(xml.StepIn());
    ASSERT_TRUE(xml.FindNext("Mem"));
    ASSERT_TRUE(xml.StepIn());
    ASSERT_TRUE(xml.FindNext("MidCnt"));
    EXPECT_EQ(xml.ElementText(), "4");
}

}  // namespace
