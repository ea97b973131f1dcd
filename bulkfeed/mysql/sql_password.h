#pragma once
// The stored form of the database password (SQLPWD in config/dbconf.ini): the text in 8-byte
// blocks, each enciphered on its own with single DES under a fixed key, written as 16 hex digits
// per block. A last partial block is padded with zero bytes and the stored text then ends with
// one decimal digit, the number of its bytes that belong to the password.
#include <string>

// The three letters of the DES key; the key is these letters followed by five zero bytes.
constexpr const char kSqlPasswordKeyText[4] = "hlv";

// Deciphers a stored password. False (plain empty) when the text is not valid hexadecimal or
// its trailing count is not a digit. The password ends at its first zero byte.
bool decipherSqlPassword(const std::string& stored, std::string& plain);

// The stored form of a password (as the web front end writes it).
std::string encipherSqlPassword(const std::string& plain);
