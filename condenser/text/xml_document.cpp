/*
 * Wraps a libxml2 document that the object owns. lookup evaluates an XPath expression and returns
 * its first node as a CXmlNode that refers back to this document. The node's text() goes through
 * nodeText, which converts the content to GBK. A CXmlNode keeps a reference to its CXmlDocument,
 * so it must not outlive it.
 */
#include "condenser/text/xml_document.h"

#include <libxml/xpath.h>

#include <cstring>

CXmlDocument::CXmlDocument() : m_toGbk("utf-8", "gbk"), m_toUtf8("gbk", "utf-8") {}

CXmlDocument::~CXmlDocument()
{
    if (m_document)
        xmlFreeDoc(m_document);
}

void CXmlDocument::setDocument(xmlDocPtr document)
{
    // Freeing only when the pointer differs lets the same document be set again without destroying
    // the one kept.
    if (m_document && m_document != document)
        xmlFreeDoc(m_document);
    m_document = document;
}

CXmlNode CXmlDocument::lookup(const std::string& xpath)
{
    if (!m_document)
        return CXmlNode(*this, nullptr);
    xmlXPathContextPtr context = xmlXPathNewContext(m_document);
    if (!context)
        return CXmlNode(*this, nullptr);
    std::string expression;
    m_toUtf8.convert(xpath, expression);
    xmlNodePtr found = nullptr;
    xmlXPathObjectPtr result =
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), context);
    if (result) {
        if (result->type == XPATH_NODESET && !xmlXPathNodeSetIsEmpty(result->nodesetval))
            found = xmlXPathNodeSetItem(result->nodesetval, 0);
        xmlXPathFreeObject(result);
    }
    xmlXPathFreeContext(context);
    return CXmlNode(*this, found);
}

std::string CXmlDocument::nodeText(const CXmlNode& node)
{
    std::string text;
    if (!node.found())
        return text;
    xmlChar* content = xmlNodeGetContent(node.node());
    if (!content)
        return text;
    const char* bytes = reinterpret_cast<const char*>(content);
    m_toGbk.convert(bytes, strlen(bytes), text);
    xmlFree(content);
    return text;
}

std::string CXmlNode::text() const
{
    return m_document.nodeText(*this);
}
