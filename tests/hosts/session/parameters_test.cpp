/*
 * Exercises the path from a --set argument to a parameter id and a value. ParseAssignment cuts the
 * text into a parameter token and either a number or a word, ResolveParameter turns the token into
 * an id from the component's own list, and ResolveValueString turns a word into a number from that
 * parameter's strings. StrayAssignments works on the raw argument list instead and finds pairs
 * left behind a --set that already has its value. Refusals come as a CommandError.
 */
#include "session/CommandError.h"
#include "session/Parameters.h"

#include <gtest/gtest.h>

using namespace hwsession;

namespace {
// Ids 4 and 6 share one name on purpose, so the name alone can't pick either of them.
const std::vector<ParameterName> kNine = {
    {0, "Vocal Reduction"}, {1, "Intensity"},   {2, "Phase Adjust"},
    {3, "Bass Correction"}, {4, "Cut / Boost"}, {5, "Treble Correction"},
    {6, "Cut / Boost"},     {7, "Target"},      {8, "Width"}};

// Returns the text of the refusal and checks its status on the way. A token that resolves gives
// "no error", which holds none of the phrases the tests look for.
std::string MessageOf(const std::string& token) {
    try {
        ResolveParameter(kNine, token, "--set");
    } catch (const CommandError& e) {
        EXPECT_EQ(e.status(), kExitUsage);
        return e.what();
    }
    return "no error";
}
} // namespace

TEST(ResolveParameter, IdsAndNamesIgnoringCase) {
    EXPECT_EQ(ResolveParameter(kNine, "intensity", "--set"), 1u);
    EXPECT_EQ(ResolveParameter(kNine, "TARGET", "--set"), 7u);
    EXPECT_EQ(ResolveParameter(kNine, "phase adjust", "--set"), 2u);
    EXPECT_EQ(ResolveParameter(kNine, "4", "--set"), 4u);
    EXPECT_EQ(ResolveParameter(kNine, "0", "--set"), 0u);
    // Spaces around the name are ignored, while the one inside "phase adjust" counts.
    EXPECT_EQ(ResolveParameter(kNine, " Width ", "--set"), 8u);
}

TEST(ResolveParameter, TheSharedNameListsBothIds) {
    std::string m = MessageOf("cut / boost");
    EXPECT_NE(m.find("4 and 6"), std::string::npos) << m;
    // rfind with position 0 matches only at the start, so the message must open with the option it
    // was given.
    EXPECT_EQ(m.rfind("--set", 0), 0u) << m;
}

TEST(ResolveParameter, TheTwoCutBoostsHaveNamesOfTheirOwn) {
    EXPECT_EQ(ResolveParameter(kNine, "Bass Cut / Boost", "--set"), 4u);
    EXPECT_EQ(ResolveParameter(kNine, "treble cut / boost", "--set"), 6u);
    EXPECT_NE(
        MessageOf("cut / boost").find("\"Bass Cut / Boost\" (4) and \"Treble Cut / Boost\" (6)"),
        std::string::npos);
    // Only where the component has the parameter.
    const std::vector<ParameterName> two{{1, "Intensity"}, {7, "Target"}};
    // The longer names are tied to the list passed in: this one has no id 4, so the name is
    // refused.
    EXPECT_THROW(ResolveParameter(two, "Bass Cut / Boost", "--set"), CommandError);
}

TEST(ResolveParameter, UnknownIdsAndNamesAreRefused) {
    EXPECT_NE(MessageOf("9").find("no parameter with id 9"), std::string::npos);
    EXPECT_NE(MessageOf("Loudness").find("unknown parameter"), std::string::npos);
    EXPECT_NE(MessageOf("").find("no parameter"), std::string::npos);
}

TEST(ParseAssignment, SplitsAtTheLastEqualsSign) {
    Assignment a = ParseAssignment("Target=3000");
    EXPECT_EQ(a.parameter, "Target");
    EXPECT_EQ(a.value, 3000.0f);
    // The spaces on both sides of the sign belong to neither part.
    a = ParseAssignment("6 = -1.2");
    EXPECT_EQ(a.parameter, "6");
    EXPECT_EQ(a.value, -1.2f);
    // Out of the reported range is still a value.
    EXPECT_EQ(ParseAssignment("2=0.22").value, 0.22f);
}

TEST(ParseAssignment, AWordIsKeptForTheParametersValueStrings) {
    Assignment a = ParseAssignment("Vocal Reduction=Active");
    EXPECT_EQ(a.parameter, "Vocal Reduction");
    EXPECT_EQ(a.valueString, "Active");
    // The value is the word's position in the list, compared without regard to case: "active"
    // matches the entry at index 1 and gives 1.0.
    EXPECT_EQ(ResolveValueString("Vocal Reduction", "active", {"Bypass", "Active"}), 1.0f);
    EXPECT_EQ(ResolveValueString("Vocal Reduction", "BYPASS", {"Bypass", "Active"}), 0.0f);
    EXPECT_THROW(ResolveValueString("Vocal Reduction", "On", {"Bypass", "Active"}), CommandError);
    // A parameter without value strings accepts no word at all.
    EXPECT_THROW(ResolveValueString("Width", "wide", {}), CommandError);
}

TEST(ParseAssignment, RefusesMissingOrNonFiniteValues) {
    // Spellings of infinity and nan, an overflowing 1e40 and the broken "0x" are refused here and
    // not kept as words for a later lookup.
    for (const char* text : {"Width", "Width=", "Width=inf", "Width=nan", "Width=1e40",
                             "Width=-Infinity", "Width=0x"}) {
        try {
            ParseAssignment(text);
            ADD_FAILURE() << text;
        } catch (const CommandError& e) {
            EXPECT_EQ(e.status(), kExitUsage) << text;
        }
    }
}

TEST(StrayAssignments, ASecondPairAfterOneSetsValueIsStrayAFileNameIsNot) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> strays; // "SET STRAY"
    } cases[] = {
        {{"--set", "0=1", "1=150", "in.wav", "out.wav"}, {"0=1 1=150"}},
        {{"--set=Target=3000", "Width=2000"}, {"Target=3000 Width=2000"}},
        {{"--set", "0=1", "Vocal Reduction=Active"}, {"0=1 Vocal Reduction=Active"}},
        {{"--set", "0=1", "Width=1e3", "--set", "2=0", "6=-3.5"}, {"0=1 Width=1e3", "2=0 6=-3.5"}},
        // One value each; files, options and what follows "--" are no one's second value.
        {{"--set", "0=1", "--set", "1=150", "in.wav", "out.wav"}, {}},
        {{"--set", "0=1", "take=2.wav", "out.wav"}, {}},
        {{"--set", "0=1", "--preset=Metal"}, {}},
        {{"--set", "0=1", "=5", "x="}, {}},
        {{"--", "--set", "0=1", "1=150"}, {}},
        {{"--set"}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> got;
        // Each find is joined as "SET STRAY", so the comparison covers the pairing and the order
        // as well as the number of strays.
        for (const StrayAssignment& s : StrayAssignments(c.args))
            got.push_back(s.set + " " + s.stray);
        EXPECT_EQ(got, c.strays) << c.args.size() << " arguments, the first " << c.args[0];
    }
}
