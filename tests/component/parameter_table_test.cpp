// The parameter table's own rules and names, apart from the effect class that reports them.
#include "hushwell_ParameterTable.h"
#include <gtest/gtest.h>

namespace {

TEST(ParameterTable, LimitRulesResolveInDoubleThenSingle) {
    EXPECT_EQ(ResolveLimit(7.0f, Limit::Fixed, 44100.0), 7.0f);
    EXPECT_EQ(ResolveLimit(0.0f, Limit::QuarterRate, 44100.0), 11025.0f);
    EXPECT_EQ(ResolveLimit(0.0f, Limit::HalfRate, 44100.0), 22050.0f);
    EXPECT_EQ(ResolveLimit(0.0f, Limit::QuarterRate, 11025.0), 2756.25f);
}

// The names a host reads are the display names that every other layer takes from the ids,
// each row pointing at the constant of its own id.
TEST(ParameterTable, NamesAreTheDisplayNamesOfTheIds) {
    const CFStringRef byId[kParameterCount] = {
        kParameterOne_IndexedName, kParameterTwoName,   kParameterThreeName,
        kParameterFourName,        kParameterFiveName,  kParameterSixName,
        kParameterSevenName,       kParameterEightName, kParameterNineName};
    for (UInt32 id = 0; id < kParameterCount; ++id) {
        SCOPED_TRACE(testing::Message() << "parameter " << id);
        ASSERT_NE(byId[id], nullptr);
        EXPECT_STREQ(CFStringGetCStringPtr(byId[id], kCFStringEncodingUTF8),
                     kParameterDisplayNames[id]);
        EXPECT_EQ(*kParameterTable[id].name, byId[id]);
    }
    // One string for both Cut / Boost parameters, not two equal ones.
    EXPECT_EQ(kParameterFiveName, kParameterSevenName);
}

} // namespace
