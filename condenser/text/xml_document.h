#pragma once
// The definition file as a libxml2 document queried by XPath. The program works in GBK while
// libxml2 works in UTF-8: expressions are converted GBK -> UTF-8 on the way in, element text
// UTF-8 -> GBK on the way out.
#include <libxml/tree.h>

#include <string>

#include "common/text/string_convertor.h"

class CXmlDocument;

// The first node an XPath expression found, or none.
class CXmlNode {
public:
    CXmlNode(CXmlDocument& document, xmlNodePtr node) : m_document(document), m_node(node) {}

    bool found() const { return m_node != nullptr; }
    xmlNodePtr node() const { return m_node; }
    // The node's content in GBK; empty when there is no node or no content.
    std::string text() const;

private:
    CXmlDocument& m_document;
    xmlNodePtr m_node;
};

class CXmlDocument {
public:
    // Throws CStringConvertor::CBadEncoding when the converters cannot be built.
    CXmlDocument();
    ~CXmlDocument();
    CXmlDocument(const CXmlDocument&) = delete;
    CXmlDocument& operator=(const CXmlDocument&) = delete;

    // Takes ownership of a document parsed by the caller (xmlParseFile); frees the one held.
    void setDocument(xmlDocPtr document);
    xmlDocPtr document() const { return m_document; }

    // The first node of the expression's node set; a node that is not found() when the set is
    // empty, the expression is not a node set or fails, or no document is held.
    CXmlNode lookup(const std::string& xpath);

    std::string nodeText(const CXmlNode& node);

private:
    CStringConvertor m_toGbk;
    CStringConvertor m_toUtf8;
    xmlDocPtr m_document = nullptr;
};
