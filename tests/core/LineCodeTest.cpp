/*
 * Checks the registry that turns line names into small integer codes: codes count up from 0 in
 * order of first use, and a name that cannot be registered gives -1. The registry is static state
 * shared by the tests, so the first test clears it before it relies on exact codes, and the first
 * two leave it empty.
 */
#include "core/LineCode.h"

#include "core/Enum.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST(LineCodeTest, CodesFollowFirstUseAndNamesCompareUpperCased)
{
    LineCode::Clear();
    EXPECT_EQ(LineCode::FromName("zulu").GetCode(), 0);
    EXPECT_EQ(LineCode::FromName("alpha").GetCode(), 1);
    EXPECT_EQ(LineCode::FromName("Mike_2").GetCode(), 2);
    EXPECT_EQ(LineCode::FromName("ALPHA").GetCode(), 1);
    EXPECT_EQ(LineCode::FromName("mIkE_2").GetCode(), 2);
    EXPECT_STREQ(LineCode::GetName(LineCode(1)), "ALPHA");
    // Only a-z are upper-cased: bytes outside stay distinct.
    EXPECT_NE(LineCode::FromName("caf\xc3\xa9").GetCode(), LineCode::FromName("CAF\xc3\x89").GetCode());
    // zulu, alpha, mike_2 and the two caf spellings make five; looking up ALPHA and mIkE_2 again
    // added nothing.
    EXPECT_EQ(LineCode::GetCount(), 5u);
    LineCode::Reserve();
    LineCode::Compact();
    EXPECT_STREQ(LineCode::GetName(LineCode(0)), "ZULU");
    LineCode::Clear();
    EXPECT_EQ(LineCode::GetCount(), 0u);
}

TEST(LineCodeTest, NoLineCases)
{
    EXPECT_EQ(LineCode::FromName(nullptr).GetCode(), -1);
    EXPECT_EQ(LineCode::FromName("").GetCode(), -1);
    EXPECT_STREQ(LineCode::GetName(LineCode()), "");
    // A code beyond the registered ones gives an empty string, not null.
    EXPECT_STREQ(LineCode::GetName(LineCode(100000)), "");
    // A name longer than the registry's buffer is refused rather than cut (two long names
    // sharing a prefix must not become one line).
    const std::string longName(LineCode::kMaxNameLength + 1, 'x');
    EXPECT_EQ(LineCode::FromName(longName.c_str()).GetCode(), -1);
    const std::string longest(LineCode::kMaxNameLength, 'y');
    EXPECT_NE(LineCode::FromName(longest.c_str()).GetCode(), -1);
    LineCode::Clear();
}

TEST(LineCodeTest, LanguagesRegisterOnce)
{
    Languages::Register();
    // A repeated registration must leave both lookups below intact.
    Languages::Register();
    EXPECT_EQ(Enum::GetValue(typeid(Languages::Language), "kLANG_deDE"), 3);
    EXPECT_STREQ(Enum::GetName(typeid(Languages::Language), 5), "kLANG_jaJP");
}
} // namespace
