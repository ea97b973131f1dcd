// dbpasswd PASSWORD
// Prints the form in which config/dbconf.ini stores the database password (key SQLPWD of
// section DB_CONFIG), as the web front end writes it.
#include <cstdio>
#include <cstring>
#include <string>

#include "bulkfeed/mysql/sql_password.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: dbpasswd PASSWORD\n"
                        "prints the enciphered password for SQLPWD in config/dbconf.ini\n");
        return 2;
    }
    std::string password = argv[1];
    // The loader keeps at most 49 characters of the deciphered password.
    if (password.size() > 49) {
        fprintf(stderr, "dbpasswd: the password has %zu characters; at most 49 are used\n", password.size());
        return 1;
    }
    std::string stored = encipherSqlPassword(password);
    std::string check;
    if (!decipherSqlPassword(stored, check) || check != password) {
        fprintf(stderr, "dbpasswd: enciphering failed\n");
        return 1;
    }
    printf("%s\n", stored.c_str());
    return 0;
}
