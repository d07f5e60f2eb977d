// Insertion into and extraction from CORBA::Any for all four sensor types.
#include <gtest/gtest.h>
#include <omniORB4/CORBA.h>

#include <memory>

#include "ScanPattern.h"

namespace {

// Each type with the one it is most easily confused with: the same scan or
// picture pair with or without its time stamp.
template <typename T>
struct Confusable;
template <>
struct Confusable<laser> {
    using type = Laserdata;
};
template <>
struct Confusable<Laserdata> {
    using type = laser;
};
template <>
struct Confusable<Image> {
    using type = Imagedata;
};
template <>
struct Confusable<Imagedata> {
    using type = Image;
};

template <typename T>
class AnyInsertion : public ::testing::Test {
protected:
    using Other = typename Confusable<T>::type;

    static std::unique_ptr<T> make(std::uint32_t seed) {
        auto value = std::make_unique<T>();
        scanpattern::fill(*value, seed);
        return value;
    }
};

using SensorTypes = ::testing::Types<laser, Laserdata, Image, Imagedata>;
TYPED_TEST_SUITE(AnyInsertion, SensorTypes);

TYPED_TEST(AnyInsertion, ByCopyLeavesTheValueAndExtractsAnEqualCachedOne) {
    auto value = this->make(3);
    const auto original = this->make(3);
    CORBA::Any any;
    any <<= *value;
    EXPECT_TRUE(scanpattern::sameValue(*value, *original));

    const TypeParam *first = nullptr;
    ASSERT_TRUE(any >>= first);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, value.get());
    EXPECT_TRUE(scanpattern::sameValue(*first, *original));

    const TypeParam *second = nullptr;
    ASSERT_TRUE(any >>= second);
    EXPECT_EQ(second, first);
    TypeParam *mutableView = nullptr;
    ASSERT_TRUE(any >>= mutableView);
    EXPECT_EQ(mutableView, first);
}

TYPED_TEST(AnyInsertion, ConsumingHandsTheValueToTheAnyWhichFreesIt) {
    const auto original = this->make(5);
    CORBA::Any any;
    any <<= this->make(5).release();  // owned by the Any from here on
    const TypeParam *extracted = nullptr;
    ASSERT_TRUE(any >>= extracted);
    EXPECT_TRUE(scanpattern::sameValue(*extracted, *original));

    // Replacing the contents frees the consumed value (a leak or double free
    // shows under the sanitizers); the new contents extract as themselves.
    any <<= *this->make(6);
    ASSERT_TRUE(any >>= extracted);
    EXPECT_TRUE(scanpattern::sameValue(*extracted, *this->make(6)));
}

TYPED_TEST(AnyInsertion, CopiedAnyExtractsItsOwnEqualValue) {
    CORBA::Any any;
    any <<= *this->make(9);
    const TypeParam *fromOriginal = nullptr;
    ASSERT_TRUE(any >>= fromOriginal);
    const CORBA::Any copy(any);
    const TypeParam *fromCopy = nullptr;
    ASSERT_TRUE(copy >>= fromCopy);
    EXPECT_NE(fromCopy, fromOriginal);
    EXPECT_TRUE(scanpattern::sameValue(*fromCopy, *this->make(9)));
}

// A failed extraction must report false and must not hand out a value. The
// ORB's generated code leaves the caller's pointer as it was rather than
// nulling it, so either outcome is accepted for the pointer, but never a
// pointer to something else.
template <typename T>
::testing::AssertionResult refusedWithoutValue(const CORBA::Any &any) {
    static const T marker{};
    const T *pointer = &marker;
    if (any >>= pointer) return ::testing::AssertionFailure() << "extraction succeeded";
    if (pointer != &marker && pointer != nullptr)
        return ::testing::AssertionFailure() << "extraction handed out a pointer";
    return ::testing::AssertionSuccess();
}

TYPED_TEST(AnyInsertion, WrongTypeIsRefused) {
    using Other = typename TestFixture::Other;
    CORBA::Any holdingOther;
    holdingOther <<= *std::make_unique<Other>();
    EXPECT_TRUE(refusedWithoutValue<TypeParam>(holdingOther));

    CORBA::Any holdingNumber;
    holdingNumber <<= CORBA::ULong(42);
    EXPECT_TRUE(refusedWithoutValue<TypeParam>(holdingNumber));

    const CORBA::Any empty;
    EXPECT_TRUE(refusedWithoutValue<TypeParam>(empty));
}

TYPED_TEST(AnyInsertion, WrongTypeIsRefusedAfterTheOtherTypeWasCached) {
    using Other = typename TestFixture::Other;
    auto other = std::make_unique<Other>();
    scanpattern::fill(*other, 11);
    CORBA::Any any;
    any <<= *other;
    const Other *cached = nullptr;
    ASSERT_TRUE(any >>= cached);

    EXPECT_TRUE(refusedWithoutValue<TypeParam>(any));

    // The refusal leaves the cached value of the right type in place.
    const Other *again = nullptr;
    ASSERT_TRUE(any >>= again);
    EXPECT_EQ(again, cached);
    EXPECT_TRUE(scanpattern::sameValue(*again, *other));
}

}  // namespace
