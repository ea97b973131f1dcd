#pragma once
// CXmlReader: the loader's small XML reader for its table definition file. The whole document is
// parsed once into an index of its elements; the caller then moves a position through the tree
// by element name and copies out element text and attribute values. No schema, no external
// entities, no conversion of the text's code page.
//
// Parsing never stops at a problem: each one adds a text to ErrorText() and the index is built
// as far as the text allows, so navigation works on a damaged document too.
//
// Positions: the parent, the main position (the element a caller looks at) and the child (the
// element StepIn enters next, left there by StepOut). Each is an element or none.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CXmlReader {
public:
    // Parses text (absent counts as empty) and puts all positions at the top. True when the
    // document has one root element and no problem was found.
    bool Parse(const char* text);

    // Moves the main position to the next element named name at its level: after the main
    // position, or from the first child of the parent when there is no main position (the
    // first top-level element without a parent). An absent or empty name matches any element.
    // False, with the positions unchanged, when there is none.
    bool FindNext(const char* name);
    // Enters the element at the main position: it becomes the parent. False when there is none.
    bool StepIn();
    // Leaves the parent: it becomes the main position again. False at the top.
    bool StepOut();

    // The text of the element at the main position, entities decoded and CDATA taken as it is;
    // empty for an element with child elements, an empty-element tag or no main position.
    std::string ElementText() const;
    // The value of the named attribute of the element at the main position, entities decoded;
    // empty when either is missing.
    std::string AttributeValue(const char* name) const;

    // The problems of the last parse, joined with ", "; empty when there were none.
    const std::string& ErrorText() const { return m_error; }
    bool WellFormed() const { return !m_notWellFormed; }

private:
    struct Element {
        uint32_t start = 0;           // offset of "<"
        uint32_t startTagLength = 0;  // through ">" or "/>"
        uint32_t contentEnd = 0;      // offset of the end tag, or where the element was left
        uint32_t parent = 0, firstChild = 0, lastChild = 0, next = 0, prev = 0;
        bool emptyTag = false;
    };

    void AddError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    uint32_t ParseStartTag(size_t at, bool& emptyTag) const;
    uint32_t OpenElement(size_t at, uint32_t startTagLength, bool emptyTag, uint32_t parent);
    void CloseElement(uint32_t index, size_t contentEnd);
    size_t ParseEndTag(size_t at, std::vector<uint32_t>& open);
    std::string_view NameOf(uint32_t index) const;
    bool NameMatches(uint32_t index, const char* name) const;

    std::string m_doc;
    std::vector<Element> m_elements;  // index 0 stands for none
    uint32_t m_firstTop = 0, m_lastTop = 0;
    uint32_t m_parent = 0, m_main = 0, m_child = 0;
    std::string m_error;
    bool m_notWellFormed = false;
};

// Text with the entity and character references of XML decoded: the five named ones, "&#NNN;"
// and "&#xHHH;" (the semicolon within 7 characters of the ampersand) as UTF-8. Any other
// ampersand, and a reference to code 0 or to a code that has no character, stays as written.
std::string decodeXmlEntities(std::string_view text);
