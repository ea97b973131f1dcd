/*
 * Builds connection settings for the shared MySQL test server, copying its host, port, user and
 * password and naming the given database.
 */
#pragma once
// The summary builder's connection settings for the test server.
#include <string>

#include "condenser/config/read_dbinfo.h"
#include "support/mysql_test_server.h"

inline DbConnectionSettings testServerSettings(const std::string& database)
{
    const MysqlTestServer& server = mysqlTestServer();
    DbConnectionSettings settings;
    settings.host = server.host;
    settings.port = server.port;
    settings.user = server.user;
    settings.password = server.password;
    settings.database = database;
    return settings;
}
