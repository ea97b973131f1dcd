/*
 * Small helpers shared by the load and repair code: running a statement on the context's
 * connection, quoting names and escaping text for statements, checking table names, and sorting
 * error numbers.
 */
#include "bulkfeed/load/load_context.h"

int RunStatement(LoadContext& ctx, const std::string& statement)
{
    if (!ctx.mysql.connection)
        return MySqlAccess::kQueryNotConnected;
    MYSQL_RES* result = nullptr;
    int rc = ctx.mysql.connection->Query(statement.c_str(), statement.size(), &result);
    if (result)
        mysql_free_result(result);
    // A statement without a result set, such as CREATE or ALTER, counts as done. Any result is
    // freed first so the connection is ready for the next statement.
    return rc == MySqlAccess::kQueryNoResult ? 0 : rc;
}

std::string QuoteIdentifier(const std::string& name)
{
    // For example, a`b becomes `a``b`.
    std::string quoted = "`";
    for (char c : name) {
        quoted += c;
        if (c == '`')
            quoted += '`';
    }
    return quoted + "`";
}

bool IsLoaderTableName(const std::string& name)
{
    if (name.empty() || name.size() > 64)
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

bool IsConnectionError(int error)
{
    return (error >= 2000 && error <= 2054) || error == 1317 || error == 1927 || error == 1053 || error == 5;
}

std::string EscapeString(LoadContext& ctx, const std::string& text)
{
    // The escaped form takes at most two bytes per byte and a NUL.
    std::string escaped(text.size() * 2 + 1, '\0');
    unsigned long n;
    if (ctx.mysql.connection && ctx.mysql.connection->Handle())
        n = mysql_real_escape_string(ctx.mysql.connection->Handle(), escaped.data(), text.data(), text.size());
    else
        n = mysql_escape_string(escaped.data(), text.data(), text.size());
    escaped.resize(n);
    return escaped;
}
