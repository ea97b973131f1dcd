/*
 * Converts the database password between its stored hex form and plain text. Both directions build
 * the same DES key in makeKey and treat each 8-byte block on its own. Deciphering turns each group
 * of 16 hex digits into a block and deciphers it, then uses the trailing count digit to drop the
 * zero padding of the last block. Enciphering pads, enciphers and writes hex, then appends that
 * count.
 */
#include "bulkfeed/mysql/sql_password.h"

#include <nettle/des.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr size_t kGroupDigits = 2 * DES_BLOCK_SIZE;

bool makeKey(des_ctx& ctx)
{
    uint8_t key[DES_KEY_SIZE] = {};
    memcpy(key, kSqlPasswordKeyText, 3);
    // DES ignores the parity bits; setting them keeps the key acceptable to strict libraries too.
    des_fix_parity(DES_KEY_SIZE, key, key);
    // 0 only for the weak keys of DES, which this key is not.
    return des_set_key(&ctx, key) == 1;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

bool decipherSqlPassword(const std::string& stored, std::string& plain)
{
    plain.clear();
    des_ctx ctx;
    if (!makeKey(ctx))
        return false;
    // A 10-byte password is stored as 2 groups of 16 digits plus the digit 2, which makes 33
    // characters. So groups is 2 and rest is 1.
    size_t groups = stored.size() / kGroupDigits;
    size_t rest = stored.size() % kGroupDigits;
    std::string bytes;
    for (size_t g = 0; g < groups; ++g) {
        uint8_t block[DES_BLOCK_SIZE];
        for (size_t i = 0; i < DES_BLOCK_SIZE; ++i) {
            int high = hexValue(stored[g * kGroupDigits + 2 * i]);
            int low = hexValue(stored[g * kGroupDigits + 2 * i + 1]);
            if (high < 0 || low < 0)
                return false;
            block[i] = uint8_t(high << 4 | low);
        }
        uint8_t clear[DES_BLOCK_SIZE];
        des_decrypt(&ctx, DES_BLOCK_SIZE, clear, block);
        bytes.append(reinterpret_cast<const char*>(clear), DES_BLOCK_SIZE);
    }
    if (rest != 0) {
        char count = stored.back();
        if (count < '0' || count > '9')
            return false;
        // The count says how many bytes of the last block to keep. With 2 groups and the digit
        // '2', the 16 bytes become 16 - 8 + 2 = 10. A count above 8 keeps the whole block.
        size_t keep = size_t(count - '0');
        if (keep > DES_BLOCK_SIZE)
            keep = DES_BLOCK_SIZE;
        // With no full group there is nothing to trim, and the password comes out empty.
        if (groups > 0)
            bytes.resize(bytes.size() - DES_BLOCK_SIZE + keep);
    }
    plain = bytes.substr(0, bytes.find('\0'));
    return true;
}

std::string encipherSqlPassword(const std::string& plain)
{
    des_ctx ctx;
    if (!makeKey(ctx))
        return "";
    static const char digits[] = "0123456789ABCDEF";
    std::string stored;
    for (size_t pos = 0; pos < plain.size(); pos += DES_BLOCK_SIZE) {
        uint8_t block[DES_BLOCK_SIZE] = {};
        size_t n = plain.size() - pos < DES_BLOCK_SIZE ? plain.size() - pos : DES_BLOCK_SIZE;
        memcpy(block, plain.data() + pos, n);
        uint8_t cipher[DES_BLOCK_SIZE];
        des_encrypt(&ctx, DES_BLOCK_SIZE, cipher, block);
        for (uint8_t byte : cipher) {
            stored += digits[byte >> 4];
            stored += digits[byte & 15];
        }
    }
    // A length that is a multiple of 8 gets no count digit, and an empty password is stored as
    // empty text.
    if (size_t partial = plain.size() % DES_BLOCK_SIZE; partial != 0)
        stored += char('0' + partial);
    return stored;
}
