// The published type codes: names, repository ids, members and the shape
// of the arrays, for the scan pair and the picture pair alike.
#include <gtest/gtest.h>
#include <omniORB4/CORBA.h>

#include <ostream>
#include <string>
#include <vector>

#include "BasicDataTypeStub.h"
#include "ImageStub.h"
#include "LaserStub.h"

namespace {

// Holds the type codes that the stubs publish against a table of expected names, repository ids,
// member names and array shapes. Each row describes one payload struct and the stamped struct that
// wraps it, and both parameterised tests run once per row. The first test takes the payload apart
// down to its element kind; the second checks the time member in full and compares the data member
// with the payload's own type code. A last test compares the four type codes pairwise.
struct StampedTypeCodes {
    const char *label;
    // Addresses, not values: the type codes exist only once static
    // initialisation of the library has run.
    const CORBA::TypeCode_ptr *payload;
    const char *payloadName;
    const char *firstMember;
    const char *secondMember;
    // Outermost dimension first, the order in which nested array type codes unwrap.
    std::vector<CORBA::ULong> dimensions;
    CORBA::TCKind elementKind;
    const CORBA::TypeCode_ptr *stamped;
    const char *stampedName;
};

void PrintTo(const StampedTypeCodes &types, std::ostream *out) { *out << types.label; }

std::string repositoryId(const char *name) { return std::string("IDL:") + name + ":1.0"; }

// Peels off one array level per entry of dimensions, then checks what is left: for {3, 240, 320}
// the lengths must come out in that order, with the element kind after them. A failed ASSERT
// leaves only this function, so the caller goes on to its next member.
void expectArrayShape(CORBA::TypeCode_ptr tc, const std::vector<CORBA::ULong> &dimensions, CORBA::TCKind elementKind) {
    // The _var releases what it holds, while tc stays with the caller, so the walk needs a
    // reference of its own.
    CORBA::TypeCode_var level = CORBA::TypeCode::_duplicate(tc);
    for (CORBA::ULong length : dimensions) {
        ASSERT_EQ(level->kind(), CORBA::tk_array);
        EXPECT_EQ(level->length(), length);
        level = level->content_type();
    }
    EXPECT_EQ(level->kind(), elementKind);
}

class StampedTypes : public ::testing::TestWithParam<StampedTypeCodes> {};

TEST_P(StampedTypes, PayloadIsAStructOfTwoArraysOfTheStatedShape) {
    const StampedTypeCodes &expected = GetParam();
    CORBA::TypeCode_ptr tc = *expected.payload;
    ASSERT_FALSE(CORBA::is_nil(tc));
    EXPECT_EQ(tc->kind(), CORBA::tk_struct);
    EXPECT_EQ(std::string(tc->id()), repositoryId(expected.payloadName));
    EXPECT_EQ(std::string(tc->name()), expected.payloadName);
    ASSERT_EQ(tc->member_count(), 2u);
    EXPECT_EQ(std::string(tc->member_name(0)), expected.firstMember);
    EXPECT_EQ(std::string(tc->member_name(1)), expected.secondMember);
    for (CORBA::ULong member = 0; member < 2; ++member) {
        SCOPED_TRACE(member);
        CORBA::TypeCode_var memberType = tc->member_type(member);
        expectArrayShape(memberType, expected.dimensions, expected.elementKind);
    }
    // Index 2 is one past the last member. The _var would release the reference if the call
    // returned one instead of throwing.
    EXPECT_THROW(CORBA::TypeCode_var(tc->member_type(2)), CORBA::TypeCode::Bounds);
}

TEST_P(StampedTypes, StampedIsTimeThenPayload) {
    const StampedTypeCodes &expected = GetParam();
    CORBA::TypeCode_ptr tc = *expected.stamped;
    ASSERT_FALSE(CORBA::is_nil(tc));
    EXPECT_EQ(tc->kind(), CORBA::tk_struct);
    EXPECT_EQ(std::string(tc->id()), repositoryId(expected.stampedName));
    EXPECT_EQ(std::string(tc->name()), expected.stampedName);
    ASSERT_EQ(tc->member_count(), 2u);
    EXPECT_EQ(std::string(tc->member_name(0)), "tm");
    EXPECT_EQ(std::string(tc->member_name(1)), "data");

    CORBA::TypeCode_var time = tc->member_type(0);
    ASSERT_EQ(time->kind(), CORBA::tk_struct);
    EXPECT_EQ(std::string(time->id()), "IDL:RTC/Time:1.0");
    EXPECT_EQ(std::string(time->name()), "Time");
    ASSERT_EQ(time->member_count(), 2u);
    EXPECT_EQ(std::string(time->member_name(0)), "sec");
    EXPECT_EQ(std::string(time->member_name(1)), "nsec");
    for (CORBA::ULong member = 0; member < 2; ++member) {
        CORBA::TypeCode_var word = time->member_type(member);
        EXPECT_EQ(word->kind(), CORBA::tk_ulong) << "member " << member;
    }
    EXPECT_TRUE(time->equivalent(RTC::_tc_Time));

    CORBA::TypeCode_var data = tc->member_type(1);
    EXPECT_TRUE(data->equivalent(*expected.payload));
    // The counter-check: equivalent() must also be able to say no, here for a member and the
    // struct that holds it.
    EXPECT_FALSE(data->equivalent(tc));
}

INSTANTIATE_TEST_SUITE_P(
    Sensors, StampedTypes,
    ::testing::Values(
        StampedTypeCodes{
            "Laser", &_tc_laser, "laser", "scan_x", "scan_y", {720}, CORBA::tk_double, &_tc_Laserdata, "Laserdata"},
        StampedTypeCodes{"Image",
                         &_tc_Image,
                         "Image",
                         "gazou_L",
                         "gazou_R",
                         {3, 240, 320},
                         CORBA::tk_char,
                         &_tc_Imagedata,
                         "Imagedata"}),
    [](const auto &info) { return std::string(info.param.label); });

TEST(SensorTypeCodes, DistinctTypesAreNotEquivalent) {
    const CORBA::TypeCode_ptr all[] = {_tc_laser, _tc_Laserdata, _tc_Image, _tc_Imagedata};
    // Of the 16 pairs, the four that pair a type code with itself must be equivalent and the other
    // 12 must not, in either order.
    for (CORBA::TypeCode_ptr a : all)
        for (CORBA::TypeCode_ptr b : all) EXPECT_EQ(a->equivalent(b), a == b) << a->name() << " vs " << b->name();
}

}  // namespace
