#pragma once
// A global variable of the test server set for one test and given its old value back afterwards.
// The value holds for sessions that begin after it was set. Database tests use the server one at
// a time, so no other test meets it. No connection stays open in between.
#include <string>

#include "support/mysql_test_server.h"

class ServerGlobal {
public:
    // value is written into the statement as it is (a number, or a quoted text).
    ServerGlobal(std::string name, const std::string& value) : m_name(std::move(name))
    {
        RootConnection root;
        if (!root.ok())
            return;
        m_old = root.scalar("select @@global." + m_name);
        m_ok = root.exec("set global " + m_name + " = " + value) == 0;
    }
    ~ServerGlobal()
    {
        if (!m_ok)
            return;
        const bool number = !m_old.empty() && m_old.find_first_not_of("0123456789") == std::string::npos;
        RootConnection root;
        root.exec("set global " + m_name + " = " + (number ? m_old : "'" + m_old + "'"));
    }
    ServerGlobal(const ServerGlobal&) = delete;
    ServerGlobal& operator=(const ServerGlobal&) = delete;

    bool ok() const { return m_ok; }

private:
    std::string m_name;
    std::string m_old;
    bool m_ok = false;
};
