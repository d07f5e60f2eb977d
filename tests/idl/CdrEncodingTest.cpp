// The CDR encoding of the stamped types in a memory stream, byte by byte,
// in the host's byte order and in the other one.
#include <gtest/gtest.h>
#include <omniORB4/CORBA.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>

#include "ScanPattern.h"

namespace {

struct ByteOrder {
    const char *name;
    bool swapped;  // the stream's byte order differs from the host's
};

void PrintTo(const ByteOrder &order, std::ostream *out) { *out << order.name; }

class CdrByteOrder : public ::testing::TestWithParam<ByteOrder> {
protected:
    void SetUp() override {
        const bool hostLittleEndian = omni::myByteOrder != 0;
        stream_.setByteSwapFlag(GetParam().swapped ? !hostLittleEndian : hostLittleEndian);
    }

    const unsigned char *bytes() const { return static_cast<const unsigned char *>(stream_.bufPtr()); }

    // Compares the size-byte value at offset with value's memory, reversed
    // when the stream's byte order is the other one.
    template <typename T>
    ::testing::AssertionResult encodedAt(std::size_t offset, const T &value) const {
        unsigned char expected[sizeof(T)];
        std::memcpy(expected, &value, sizeof(T));
        if (GetParam().swapped) std::reverse(expected, expected + sizeof(T));
        if (std::memcmp(bytes() + offset, expected, sizeof(T)) == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "wrong encoding at byte offset " << offset;
    }

    cdrMemoryStream stream_;
};

TEST_P(CdrByteOrder, LaserdataIsTimeWordsThenBothScansAndReadsBackEqual) {
    auto sent = std::make_unique<Laserdata>();
    scanpattern::fill(*sent, 41);
    *sent >>= stream_;

    ASSERT_EQ(stream_.bufSize(), 8u + 2 * 720 * 8);  // 11528: no padding from an 8-aligned start
    EXPECT_TRUE(encodedAt(0, sent->tm.sec));
    EXPECT_TRUE(encodedAt(4, sent->tm.nsec));
    for (std::size_t n = 0; n < 720; ++n) {
        ASSERT_TRUE(encodedAt(8 + 8 * n, sent->data.scan_x[n])) << "scan_x[" << n << "]";
        ASSERT_TRUE(encodedAt(8 + 5760 + 8 * n, sent->data.scan_y[n])) << "scan_y[" << n << "]";
    }

    auto received = std::make_unique<Laserdata>();
    stream_.rewindInputPtr();
    *received <<= stream_;
    EXPECT_TRUE(scanpattern::sameValue(*received, *sent));
}

TEST_P(CdrByteOrder, LaserAfterOneWordIsPaddedToEightAndReadsBackEqual) {
    auto sent = std::make_unique<laser>();
    scanpattern::fill(*sent, 7);
    const CORBA::ULong leading = 0xA1B2C3D4u;
    leading >>= stream_;
    *sent >>= stream_;

    ASSERT_EQ(stream_.bufSize(), 8u + 2 * 720 * 8);  // 4 bytes of padding after the word
    EXPECT_TRUE(encodedAt(8, sent->scan_x[0]));
    EXPECT_TRUE(encodedAt(8 + 5760, sent->scan_y[0]));
    EXPECT_TRUE(encodedAt(8 + 5760 + 719 * 8, sent->scan_y[719]));

    CORBA::ULong leadingBack = 0;
    auto received = std::make_unique<laser>();
    stream_.rewindInputPtr();
    leadingBack <<= stream_;
    *received <<= stream_;
    EXPECT_EQ(leadingBack, leading);
    EXPECT_TRUE(scanpattern::sameValue(*received, *sent));
}

TEST_P(CdrByteOrder, ImagedataIsTimeWordsThenLeftThenRightPictureInMemoryOrder) {
    auto sent = std::make_unique<Imagedata>();
    scanpattern::fill(*sent, 200);
    *sent >>= stream_;

    ASSERT_EQ(stream_.bufSize(), 460808u);
    EXPECT_TRUE(encodedAt(0, sent->tm.sec));
    EXPECT_TRUE(encodedAt(4, sent->tm.nsec));
    // Element [i][j][k] lies at i * 76800 + j * 320 + k of its picture;
    // the right picture follows the left one directly.
    EXPECT_EQ(std::memcmp(bytes() + 8, sent->data.gazou_L, 230400), 0);
    EXPECT_EQ(std::memcmp(bytes() + 8 + 230400, sent->data.gazou_R, 230400), 0);
    EXPECT_EQ(bytes()[8 + 230399], sent->data.gazou_L[2][239][319]);
    EXPECT_EQ(bytes()[8 + 230400], sent->data.gazou_R[0][0][0]);
    EXPECT_EQ(bytes()[8 + 1 * 76800 + 2 * 320 + 3], sent->data.gazou_L[1][2][3]);

    auto received = std::make_unique<Imagedata>();
    stream_.rewindInputPtr();
    *received <<= stream_;
    EXPECT_TRUE(scanpattern::sameValue(*received, *sent));
}

INSTANTIATE_TEST_SUITE_P(Streams, CdrByteOrder,
                         ::testing::Values(ByteOrder{"HostOrder", false}, ByteOrder{"OtherOrder", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Over the seeds 0 to 255 every element of both pictures carries every
// character value once, so a value lost or changed at any index shows.
TEST(CdrImageCharacters, EveryValueAtEveryIndexSurvivesARoundTrip) {
    auto sent = std::make_unique<Image>();
    auto received = std::make_unique<Image>();
    for (std::uint32_t seed = 0; seed < 256; ++seed) {
        scanpattern::fill(*sent, seed);
        std::memset(received.get(), 0, sizeof(Image));
        cdrMemoryStream stream;
        *sent >>= stream;
        ASSERT_EQ(stream.bufSize(), 460800u) << "seed " << seed;
        stream.rewindInputPtr();
        *received <<= stream;
        ASSERT_TRUE(scanpattern::sameValue(*received, *sent)) << "seed " << seed;
    }
}

}  // namespace
