/*
 * Tests the table-driven CRC-32 in CCrc: the standard check value, empty input, sample table
 * entries, agreement between update and compute, and the one instance returned by sharedCrc.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "common/logstore/crc.h"

TEST(Crc, CheckValueOfTheNineDigits)
{
    CCrc crc;
    EXPECT_EQ(crc.compute("123456789", 9), 0xCBF43926u);
}

TEST(Crc, NoBytesGiveZero)
{
    CCrc crc;
    EXPECT_EQ(crc.compute("", 0), 0u);
    EXPECT_EQ(crc.compute(nullptr, 0), 0u);
}

TEST(Crc, TableHoldsTheReflectedPolynomial)
{
    CCrc crc;
    EXPECT_EQ(crc.entry(0), 0u);
    EXPECT_EQ(crc.entry(1), 0x77073096u);
    // Byte 0x80 shifts seven times without a carry, and the eighth shift XORs in the polynomial,
    // so entry 128 equals it.
    EXPECT_EQ(crc.entry(128), 0xEDB88320u);
    EXPECT_EQ(crc.entry(255), 0x2D02EF8Du);
}

TEST(Crc, TableLoopAndComputeAgreeOnRandomData)
{
    CCrc crc;
    std::mt19937 rng(7);
    for (size_t len : {1u, 3u, 12u, 255u, 4096u, 70001u}) {
        std::string data(len, '\0');
        for (auto& c : data)
            c = char(rng());
        // Starting from all ones and inverting the result must give the same value as compute.
        uint32_t byTable = ~crc.update(0xFFFFFFFFu, data.data(), data.size());
        EXPECT_EQ(crc.compute(data.data(), data.size()), byTable) << len;
    }
}

TEST(Crc, SharedInstanceComputesTheSame)
{
    EXPECT_EQ(sharedCrc().compute("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(&sharedCrc(), &sharedCrc());
}
