/*
 * Builds a flat index of a document's elements in one pass, then serves navigation and text
 * extraction from that index. Parse walks the markup and skips comments, CDATA, doctype and
 * processing instructions, while a stack of open elements gives each new element its parent.
 * OpenElement links each element into its parent's child list or the top-level list, and
 * ParseEndTag or the end of the text sets where its content stops. Every problem goes through
 * AddError and parsing carries on. Elements keep only offsets into m_doc, so names, text and
 * attributes are scanned again from the stored text on each request.
 */
#include "bulkfeed/xml/xml_reader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t npos = std::string::npos;

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Characters that end a tag name.
bool isNameDelimiter(char c) { return isWhite(c) || std::strchr("<>=\\/?!", c) != nullptr; }

bool isNameStart(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    // Bytes of 0x80 and above are accepted, so names in UTF-8 pass without decoding.
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u == ':' || u >= 0x80;
}

bool startsWith(std::string_view text, size_t at, std::string_view prefix)
{
    // The first test keeps text.size() - at from wrapping when at lies past the end; such an
    // offset simply does not match.
    return text.size() >= at && text.size() - at >= prefix.size() && text.compare(at, prefix.size(), prefix) == 0;
}

// Scans the attributes of a start tag from at (just after its name) through its ">" or "/>",
// handing each name and undecoded value to visit. The offset after the tag, or npos when the
// tag is malformed or not closed.
template <class Visit>
size_t scanAttributes(std::string_view doc, size_t at, bool& emptyTag, Visit visit)
{
    const size_t n = doc.size();
    size_t p = at;
    for (;;) {
        while (p < n && isWhite(doc[p]))
            ++p;
        if (p >= n)
            return npos;
        if (doc[p] == '>')
            return p + 1;
        if (doc[p] == '/') {
            if (p + 1 < n && doc[p + 1] == '>') {
                emptyTag = true;
                return p + 2;
            }
            return npos;
        }
        const size_t nameStart = p;
        // An attribute name ends at white space, '=', '>', '/' or '<'. An empty one, as at a stray
        // '=', makes the tag malformed.
        while (p < n && !isWhite(doc[p]) && doc[p] != '=' && doc[p] != '>' && doc[p] != '/' && doc[p] != '<')
            ++p;
        if (p == nameStart)
            return npos;
        std::string_view name = doc.substr(nameStart, p - nameStart);
        while (p < n && isWhite(doc[p]))
            ++p;
        std::string_view value;
        // An attribute without '=' is handed to visit with an empty value.
        if (p < n && doc[p] == '=') {
            ++p;
            while (p < n && isWhite(doc[p]))
                ++p;
            if (p >= n)
                return npos;
            if (doc[p] == '"' || doc[p] == '\'') {
                // The value ends at the next quote of the same kind, so the other quote and '>'
                // may appear inside it.
                size_t close = doc.find(doc[p], p + 1);
                if (close == npos)
                    return npos;
                value = doc.substr(p + 1, close - p - 1);
                p = close + 1;
            } else {
                const size_t valueStart = p;
                // An unquoted value runs to white space or '>'.
                while (p < n && !isWhite(doc[p]) && doc[p] != '>')
                    ++p;
                if (p == valueStart)
                    return npos;
                value = doc.substr(valueStart, p - valueStart);
            }
        }
        visit(name, value);
    }
}

// The end of a document type declaration starting at at: after its ">", skipping an internal
// subset in brackets. npos when it does not end.
size_t doctypeEnd(std::string_view doc, size_t at)
{
    // depth counts open '[' so that a '>' inside the internal subset, as in <!DOCTYPE a [<!ENTITY
    // b 'c'>]>, does not end the declaration.
    int depth = 0;
    for (size_t p = at; p < doc.size(); ++p) {
        if (doc[p] == '[')
            ++depth;
        else if (doc[p] == ']' && depth > 0)
            --depth;
        else if (doc[p] == '>' && depth == 0)
            return p + 1;
    }
    return npos;
}

// Encodes code as UTF-8 in one to four bytes; for 0xE9 the second branch gives 0xC3 0xA9.
void appendUtf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

// The code of a character reference "&#...;" at amp whose semicolon is at semi; 0 when the
// digits are not a number (0 itself is refused too: it would end the text).
uint32_t referenceCode(std::string_view text, size_t amp, size_t semi)
{
    // p skips '&' and '#'. Only a lowercase 'x' marks hex, so "&#X41;" is refused at the 'X'.
    size_t p = amp + 2;
    const bool hex = p < semi && text[p] == 'x';
    if (hex)
        ++p;
    // No digits at all, as in "&#;" or "&#x;", gives 0.
    if (p == semi)
        return 0;
    uint32_t code = 0;
    for (; p < semi; ++p) {
        const char c = text[p];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else
            return 0;
        code = code * (hex ? 16 : 10) + digit;  // at most 5 digits: no overflow
    }
    return code;
}

}  // namespace

std::string decodeXmlEntities(std::string_view text)
{
    // Each name includes its semicolon, so "&amp" without one is not decoded.
    static const struct {
        std::string_view name;
        char c;
    } kNamed[] = {{"lt;", '<'}, {"amp;", '&'}, {"gt;", '>'}, {"apos;", '\''}, {"quot;", '"'}};
    // A reference's semicolon lies within this many characters after its ampersand.
    constexpr size_t kReferenceReach = 7;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        bool decoded = false;
        for (const auto& named : kNamed) {
            if (startsWith(text, i + 1, named.name)) {
                out += named.c;
                // i lands on the semicolon, and the loop's ++i moves past it.
                i += named.name.size();
                decoded = true;
                break;
            }
        }
        if (!decoded && i + 1 < text.size() && text[i + 1] == '#') {
            // Searching only within the first i + 8 characters bounds the reference to at most
            // five decimal or four hex digits. For "&#x41;" at i, semi is i + 5 and code 0x41
            // gives "A".
            size_t semi = text.substr(0, i + 1 + kReferenceReach).find(';', i + 2);
            uint32_t code = semi == npos ? 0 : referenceCode(text, i, semi);
            // Codes above 0x10FFFF and in the surrogate range 0xD800..0xDFFF have no character, so
            // they stay as written, like code 0.
            if (code != 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                appendUtf8(out, code);
                i = semi;
                decoded = true;
            }
        }
        // Only the '&' is copied here; the rest of an undecoded reference is copied by the
        // following iterations.
        if (!decoded)
            out += '&';
    }
    return out;
}

void CXmlReader::AddError(const char* format, ...)
{
    // Messages longer than 511 characters are cut by vsnprintf.
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (!m_error.empty())
        m_error += ", ";
    m_error += text;
    // Any message marks the document not well formed, so Parse then returns false.
    m_notWellFormed = true;
}

// The name starts after '<' and runs to the first delimiter; it is scanned again from m_doc on
// every call.
std::string_view CXmlReader::NameOf(uint32_t index) const
{
    const Element& e = m_elements[index];
    size_t end = e.start + 1;
    while (end < m_doc.size() && !isNameDelimiter(m_doc[end]))
        ++end;
    return std::string_view(m_doc).substr(e.start + 1, end - e.start - 1);
}

uint32_t CXmlReader::OpenElement(size_t at, uint32_t startTagLength, bool emptyTag, uint32_t parent)
{
    // Index 0 is the none entry, so real elements start at 1, and 0 can mean no parent, no child
    // or no sibling.
    const uint32_t index = uint32_t(m_elements.size());
    Element e;
    e.start = uint32_t(at);
    e.startTagLength = startTagLength;
    // An empty-element tag has no content, so its content ends right after the tag; other elements
    // get contentEnd from CloseElement.
    e.contentEnd = emptyTag ? uint32_t(at + startTagLength) : 0;
    e.emptyTag = emptyTag;
    e.parent = parent;
    // A parent of 0 links into the top-level list. Both references into m_elements are written
    // before push_back, because push_back may reallocate the vector.
    uint32_t& first = parent ? m_elements[parent].firstChild : m_firstTop;
    uint32_t& last = parent ? m_elements[parent].lastChild : m_lastTop;
    e.prev = last;
    if (last)
        m_elements[last].next = index;
    else
        first = index;
    last = index;
    m_elements.push_back(e);
    return index;
}

void CXmlReader::CloseElement(uint32_t index, size_t contentEnd) { m_elements[index].contentEnd = uint32_t(contentEnd); }

size_t CXmlReader::ParseEndTag(size_t at, std::vector<uint32_t>& open)
{
    const size_t n = m_doc.size();
    size_t p = at + 2;
    while (p < n && !isNameDelimiter(m_doc[p]))
        ++p;
    const std::string name = m_doc.substr(at + 2, p - at - 2);
    while (p < n && isWhite(m_doc[p]))
        ++p;
    // A malformed end tag is reported and only its "</" is skipped, so whatever follows is scanned
    // as markup again.
    if (name.empty() || p >= n || m_doc[p] != '>') {
        AddError("Incorrect %s at offset %d", "Element end tag", int(at));
        return at + 2;
    }
    const size_t after = p + 1;
    // An end tag with nothing open is reported and dropped.
    if (open.empty()) {
        AddError("No start tag for end tag '%s' at offset %d", name.c_str(), int(at));
        return after;
    }
    // Searches the stack from the innermost element for one with the same name; depth ends as the
    // count of entries up to and including it.
    size_t depth = open.size();
    while (depth > 0 && NameOf(open[depth - 1]) != name)
        --depth;
    // No open element has this name, so the tag is reported and dropped and the stack stays as it
    // was.
    if (depth == 0) {
        const uint32_t top = open.back();
        AddError("End tag '%s' at offset %d does not match start tag '%s' at offset %d", name.c_str(), int(at),
                 std::string(NameOf(top)).c_str(), int(m_elements[top].start));
        return after;
    }
    // Elements opened inside the one this tag ends were left open.
    while (open.size() > depth) {
        // For open a, b, c and "</b>", depth is 2: c is reported and closed at this tag's offset,
        // then b is closed.
        const uint32_t inner = open.back();
        open.pop_back();
        AddError("Element '%s' at offset %d not ended", std::string(NameOf(inner)).c_str(),
                 int(m_elements[inner].start));
        CloseElement(inner, at);
    }
    CloseElement(open.back(), at);
    open.pop_back();
    return after;
}

bool CXmlReader::Parse(const char* text)
{
    // m_doc holds its own copy of text, and every stored offset refers to it.
    m_doc = text ? text : "";
    // Each parse starts again from just the none entry, with every position at none.
    m_elements.assign(1, Element{});
    m_firstTop = m_lastTop = 0;
    m_parent = m_main = m_child = 0;
    m_error.clear();
    m_notWellFormed = false;
    if (m_doc.empty()) {
        AddError("Empty document");
        return false;
    }
    const std::string_view doc(m_doc);
    const size_t n = doc.size();
    // open holds the elements whose end tag is still awaited, innermost last.
    std::vector<uint32_t> open;
    size_t pos = 0;
    while (pos < n) {
        const size_t lt = doc.find('<', pos);
        if (lt == npos)
            break;
        // The specific "<!" forms must be tested before the general "<!" case below.
        if (startsWith(doc, lt, "<!--")) {
            size_t end = doc.find("-->", lt + 4);
            if (end == npos) {
                AddError("%s at offset %d unterminated", "Comment", int(lt));
                // An unterminated construct stops the scan; elements still open are then closed at
                // the end of the text.
                break;
            }
            pos = end + 3;
        } else if (startsWith(doc, lt, "<![CDATA[")) {
            size_t end = doc.find("]]>", lt + 9);
            if (end == npos) {
                AddError("%s at offset %d unterminated", "CDATA Section", int(lt));
                break;
            }
            pos = end + 3;
        } else if (startsWith(doc, lt, "<!DOCTYPE")) {
            size_t end = doctypeEnd(doc, lt + 9);
            if (end == npos) {
                AddError("%s at offset %d unterminated", "Doctype", int(lt));
                break;
            }
            pos = end;
        } else if (startsWith(doc, lt, "<!")) {
            AddError("Incorrect %s at offset %d", "! tag", int(lt));
            pos = lt + 2;
        } else if (startsWith(doc, lt, "<?")) {
            size_t end = doc.find("?>", lt + 2);
            if (end == npos) {
                AddError("%s at offset %d unterminated", "Processing instruction", int(lt));
                break;
            }
            pos = end + 2;
        } else if (startsWith(doc, lt, "</")) {
            pos = ParseEndTag(lt, open);
        } else {
            size_t nameEnd = lt + 1;
            while (nameEnd < n && !isNameDelimiter(doc[nameEnd]))
                ++nameEnd;
            // A name that is empty or starts with a character other than a letter, '_', ':' or a
            // byte above 0x7F is reported. Scanning resumes right after the '<', so "a < b" in
            // text is reported too.
            if (nameEnd == lt + 1 || !isNameStart(doc[lt + 1])) {
                AddError("Incorrect %s at offset %d", "tag name character", int(lt));
                pos = lt + 1;
                continue;
            }
            bool emptyTag = false;
            // The visitor does nothing: the scan is needed only for where the tag ends and whether
            // it is an empty-element tag.
            const size_t tagEnd = scanAttributes(doc, nameEnd, emptyTag, [](std::string_view, std::string_view) {});
            if (tagEnd == npos) {
                AddError("Incorrect %s at offset %d", "Element tag", int(lt));
                pos = lt + 1;
                continue;
            }
            // The innermost open element becomes the parent; with nothing open, the element goes
            // to the top level.
            const uint32_t index = OpenElement(lt, uint32_t(tagEnd - lt), emptyTag, open.empty() ? 0 : open.back());
            // An empty-element tag is complete at once and is never pushed.
            if (!emptyTag)
                open.push_back(index);
            pos = tagEnd;
        }
    }
    // Elements still open at the end are reported and closed at the end of the text, innermost
    // first.
    while (!open.empty()) {
        const uint32_t inner = open.back();
        open.pop_back();
        AddError("Element '%s' at offset %d not ended", std::string(NameOf(inner)).c_str(),
                 int(m_elements[inner].start));
        CloseElement(inner, n);
    }
    // Only the top-level list is checked: having no element, or a first element with a sibling, is
    // an error.
    if (!m_firstTop)
        AddError("No root element");
    else if (m_elements[m_firstTop].next)
        AddError("Root element has sibling");
    return !m_notWellFormed;
}

bool CXmlReader::NameMatches(uint32_t index, const char* name) const
{
    if (!name || !*name)
        return true;
    const std::string_view tag = NameOf(index);
    const std::string_view given(name);
    // The given name must start with the tag name and then either end or continue with ' ', '=',
    // '/', '[' or ']'. For tag "table", "table" and "table[2]" match, but "tables" and "tab" do
    // not.
    if (given.size() < tag.size() || given.compare(0, tag.size(), tag) != 0)
        return false;
    return given.size() == tag.size() || std::strchr(" =/[]", given[tag.size()]) != nullptr;
}

bool CXmlReader::FindNext(const char* name)
{
    uint32_t candidate = m_main ? m_elements[m_main].next : m_parent ? m_elements[m_parent].firstChild : m_firstTop;
    for (; candidate; candidate = m_elements[candidate].next) {
        if (NameMatches(candidate, name)) {
            m_main = candidate;
            // The child belonged to the old main position, so it is dropped.
            m_child = 0;
            return true;
        }
    }
    return false;
}

bool CXmlReader::StepIn()
{
    if (!m_main)
        return false;
    m_parent = m_main;
    // The main position becomes the child left by an earlier StepOut, or none. FindNext then goes
    // on after that child, or from the first one.
    m_main = m_child;
    m_child = 0;
    return true;
}

bool CXmlReader::StepOut()
{
    if (!m_parent)
        return false;
    // The element being left becomes the child, so a later StepIn returns to it.
    m_child = m_main;
    m_main = m_parent;
    // This is 0 when the old parent was at the top level.
    m_parent = m_elements[m_parent].parent;
    return true;
}

std::string CXmlReader::ElementText() const
{
    if (!m_main)
        return std::string();
    const Element& e = m_elements[m_main];
    if (e.firstChild || e.emptyTag)
        return std::string();
    const std::string_view doc(m_doc);
    const size_t end = e.contentEnd;
    // Content runs from after the start tag to contentEnd, which is the end tag's offset or the
    // place where the element was left open.
    size_t p = e.start + e.startTagLength;
    std::string out;
    // Skips markup from at to just after close, or to the end of the content.
    auto skipTo = [&](size_t at, std::string_view close) {
        size_t found = doc.find(close, at);
        // A close marker that is missing or lies beyond the content ends the walk at end.
        return found == npos || found >= end ? end : found + close.size();
    };
    while (p < end) {
        size_t lt = doc.find('<', p);
        if (lt == npos || lt > end)
            lt = end;
        // Each run of plain text is decoded on its own, so a reference is never joined across
        // markup.
        out += decodeXmlEntities(doc.substr(p, lt - p));
        if (lt >= end)
            break;
        if (startsWith(doc, lt, "<![CDATA[")) {
            size_t close = doc.find("]]>", lt + 9);
            // CDATA text is copied as it is, cut at the end of the content when its "]]>" lies
            // beyond.
            size_t stop = close == npos || close > end ? end : close;
            out.append(doc.substr(lt + 9, stop - (lt + 9)));
            p = skipTo(lt + 9, "]]>");
        } else if (startsWith(doc, lt, "<!--")) {
            p = skipTo(lt + 4, "-->");
        } else if (startsWith(doc, lt, "<?")) {
            p = skipTo(lt + 2, "?>");
        } else if (startsWith(doc, lt, "</") || startsWith(doc, lt, "<!")) {
            p = skipTo(lt + 2, ">");  // a stray end tag or declaration
        } else {
            out += '<';  // a "<" that opens no markup
            p = lt + 1;
        }
    }
    return out;
}

std::string CXmlReader::AttributeValue(const char* name) const
{
    if (!m_main || !name)
        return std::string();
    const Element& e = m_elements[m_main];
    // The view ends after the start tag, so scanAttributes cannot read into the content.
    const std::string_view doc = std::string_view(m_doc).substr(0, e.start + e.startTagLength);
    std::string value;
    bool found = false;
    bool emptyTag = false;
    // Scanning starts right after the element's name.
    scanAttributes(doc, e.start + 1 + NameOf(m_main).size(), emptyTag,
                   [&](std::string_view attribute, std::string_view raw) {
                       // The first attribute with exactly this case-sensitive name wins, and its
                       // value is decoded. A missing attribute, or one without '=', gives an empty
                       // string.
                       if (!found && attribute == name) {
                           found = true;
                           value = decodeXmlEntities(raw);
                       }
                   });
    return value;
}
