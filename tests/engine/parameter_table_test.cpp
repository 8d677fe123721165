// The parameter table's own rules, apart from the effect class that reports them.
#include "engine_test_support.h"

namespace {

TEST(ParameterTable, LimitRulesResolveInDoubleThenSingle) {
    EXPECT_EQ(ResolveLimit(7.0f, Limit::Fixed, 44100.0), 7.0f);
    EXPECT_EQ(ResolveLimit(0.0f, Limit::QuarterRate, 44100.0), 11025.0f);
    EXPECT_EQ(ResolveLimit(0.0f, Limit::HalfRate, 44100.0), 22050.0f);
    EXPECT_EQ(ResolveLimit(0.0f, Limit::QuarterRate, 11025.0), 2756.25f);
}

} // namespace
