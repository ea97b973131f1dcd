// How the summary builder talks to the server and reads its definition file: every statement
// goes through Execute, statement texts are formatted into 1024-byte buffers (cut at 1023
// characters), and the templates of the definition file are filled in by hand.
#include <cstdarg>
#include <cstdio>
#include <string>

#include <libxml/parser.h>

#include "common/mysql/server_paths.h"
#include "common/runtime/run_log.h"
#include "condenser/mid_table.h"
#include "condenser/text/xml_document.h"

bool CMidTable::TableExists(const std::string& table) const
{
    return showtables(m_mysqlDataDir.c_str(), m_curDatabase.c_str(), table.c_str());
}

int CMidTable::Execute(const char* statement)
{
    return m_mysql->execute(statement);
}

int CMidTable::ExecuteFormatted(const char* format, ...)
{
    char statement[kStatementSize];  // statements longer than 1023 characters are cut
    va_list args;
    va_start(args, format);
    vsnprintf(statement, sizeof statement, format, args);
    va_end(args);
    return Execute(statement);
}

int CMidTable::ExecuteTemplate(const std::string& text, const char* first, const char* second)
{
    // The templates come from the definition file: fill in "%s" by hand so that a stray
    // conversion in the file can never read arguments that are not there.
    const char* args[2] = {first, second};
    int used = 0;
    std::string statement;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            statement += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '%') {
            statement += '%';
            ++i;
        } else if (i + 1 < text.size() && text[i + 1] == 's' && used < 2 && args[used]) {
            statement += args[used++];
            ++i;
        } else {
            runLog().log(LOG_ERROR, "statement template %s is not valid", text.c_str());
            return -1;
        }
    }
    if (statement.size() >= kStatementSize)
        statement.resize(kStatementSize - 1);
    return Execute(statement.c_str());
}

bool CMidTable::ParseDefinitionFile(CXmlDocument& document, const char* failureFormat)
{
    xmlDocPtr parsed = xmlParseFile(m_xmlPath.c_str());
    if (!parsed) {
        runLog().log(LOG_ERROR, failureFormat, m_xmlPath.c_str());
        return false;
    }
    document.setDocument(parsed);
    return true;
}

bool CMidTable::LookupNode(CXmlDocument& document, const std::string& xpath, std::string& text)
{
    CXmlNode node = document.lookup(xpath);
    if (!node.found()) {
        runLog().log(LOG_ERROR, "get node %s failed", xpath.c_str());
        return false;
    }
    text = node.text();
    return true;
}
