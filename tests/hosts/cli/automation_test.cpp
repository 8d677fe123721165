/*
 * Checks the text form of an automation list in two stages. ParseAutomation turns lines into
 * AutomationLine records that hold a time, the parameter as typed and a value; ResolveAutomation
 * takes those records with a sample rate and a parameter table and gives events that hold frame
 * positions and parameter numbers. The tests feed literal text to the first stage and pass its
 * result to the second where order, names or the rate matter. Trouble is reported by throwing
 * CommandError, whose status and message are compared.
 */
#include "Automation.h"

#include "session/CommandError.h"

#include <gtest/gtest.h>

using namespace hwcli;
using namespace hwsession;

namespace {
// Two entries share a name so that a lookup of "Cut / Boost" finds two candidates, 4 and 6. The
// other names occur once.
const std::vector<ParameterName> kParams = {
    {1, "Intensity"}, {4, "Cut / Boost"}, {6, "Cut / Boost"}, {7, "Target"}, {8, "Width"}};

// Gives 0 when the text parses, else the status of the CommandError. The message is written only
// on failure, so the caller's string stays as it was on success.
int StatusOfParse(const std::string& text, std::string* message = nullptr) {
    try {
        ParseAutomation(text, "auto.txt");
    } catch (const CommandError& e) {
        if (message) *message = e.what();
        return e.status();
    }
    return 0;
}
} // namespace

TEST(Automation, ParsesFramesSecondsNamesWithSpacesAndComments) {
    std::string text = "# a header\n"
                       "0 Target 3000\n"
                       "\n"
                       "  44100\tintensity  50   # halfway\n"
                       "1.5s 6 -1.2\n"
                       "2s Treble Correction 12000\n";
    // The first word of a line is the time and the last is the value; what lies between is the
    // parameter, which is how a name can hold spaces.
    std::vector<AutomationLine> lines = ParseAutomation(text, "auto.txt");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].lineNumber, 2);
    EXPECT_FALSE(lines[0].inSeconds);
    EXPECT_EQ(lines[0].frame, 0);
    EXPECT_EQ(lines[0].parameter, "Target");
    EXPECT_EQ(lines[1].lineNumber, 4);
    EXPECT_EQ(lines[1].frame, 44100);
    EXPECT_EQ(lines[1].parameter, "intensity");
    EXPECT_EQ(lines[1].value, 50.0f);
    EXPECT_TRUE(lines[2].inSeconds);
    EXPECT_EQ(lines[2].seconds, 1.5);
    EXPECT_EQ(lines[2].value, -1.2f);
    // Parsing has no parameter table, so a name that is not in kParams passes and is kept as
    // typed.
    EXPECT_EQ(lines[3].parameter, "Treble Correction");
}

TEST(Automation, MalformedLinesNameTheFileAndLine) {
    const char* bad[] = {"100 Target\n",    "100\n",          "1.5 Target 3\n",
                         "-5 Target 3\n",   "-1s Target 3\n", "100 Target nan\n",
                         "100 Target 3x\n", "s Target 3\n",   "100 Target inf\n"};
    for (const char* text : bad) {
        std::string message;
        EXPECT_EQ(StatusOfParse(std::string("# ok\n") + text, &message), kExitFailure) << text;
        EXPECT_EQ(message.rfind("auto.txt:2: ", 0), 0u) << message;
    }
}

TEST(Automation, MessagesSayWhatIsWrongWithATime) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"1.5S Target 3\n", "auto.txt:1: \"1.5S\": seconds take a lower-case s (1.5s)"},
        {"1.5 Target 3\n",
         "auto.txt:1: \"1.5\" is not a whole number of frames; for seconds add s (1.5s)"},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(StatusOfParse(c.text, &message), kExitFailure) << c.text;
        EXPECT_EQ(message, c.message);
    }
}

TEST(Automation, AByteOrderMarkBeforeTheFirstLineIsNotPartOfIt) {
    // The literal is split after the mark because a hex escape takes in all the hex digits that
    // follow: joined, \xBF100 would be read as one escape.
    std::vector<AutomationLine> lines = ParseAutomation("\xEF\xBB\xBF"
                                                        "100 Target 3000\n",
                                                        "a");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].frame, 100);
    EXPECT_EQ(lines[0].parameter, "Target");
}

TEST(Automation, SecondsBecomeTheNearestFrame) {
    std::vector<AutomationLine> lines = ParseAutomation("12.5s Target 1000\n0.00001s Width 30\n"
                                                        "1000000 Width 40\n",
                                                        "a");
    // 0.00001 s at 44100 Hz is 0.441 frames: nearest is 0, which is before 551250.
    EXPECT_THROW(ResolveAutomation(lines, 44100.0, kParams, "a"), CommandError);
    // Without the middle line the times run in order again: 12.5 s, then frame 1000000.
    lines.erase(lines.begin() + 1);
    std::vector<AutomationEvent> events = ResolveAutomation(lines, 44100.0, kParams, "a");
    ASSERT_EQ(events.size(), 2u);
    // 12.5 s x 44100 Hz = 551250. "Target" becomes 7, its number in kParams.
    EXPECT_EQ(events[0].frame, 551250);
    EXPECT_EQ(events[0].parameter, 7u);
    EXPECT_EQ(events[1].frame, 1000000);
    // The same records can be resolved at another rate: 12.5 s x 8000 Hz = 100000.
    EXPECT_EQ(ResolveAutomation(lines, 8000.0, kParams, "a")[0].frame, 100000);
}

TEST(Automation, EventsOutOfOrderOrAmbiguousAreFileErrors) {
    struct Case {
        const char* text;
        const char* needle;
    } cases[] = {{"100 Target 1\n99 Width 2\n", "a:2: event at frame 99 comes before"},
                 {"100 Cut / Boost 1\n", "4 and 6"},
                 {"100 Loudness 1\n", "a:1: unknown parameter"}};
    for (const Case& c : cases) {
        try {
            ResolveAutomation(ParseAutomation(c.text, "a"), 44100.0, kParams, "a");
            // Reached only when nothing was thrown; the failure is recorded and the loop goes on
            // to the next case.
            ADD_FAILURE() << c.text;
        } catch (const CommandError& e) {
            EXPECT_EQ(e.status(), kExitFailure);
            EXPECT_NE(std::string(e.what()).find(c.needle), std::string::npos) << e.what();
        }
    }
    // Equal frames keep file order.
    auto events =
        ResolveAutomation(ParseAutomation("5 Target 1\n5 Target 2\n", "a"), 44100.0, kParams, "a");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].value, 2.0f);
}

TEST(Automation, AWordIsKeptAsAValueStringWhileNumbersThatAreNotFiniteStayRefused) {
    std::vector<AutomationLine> lines =
        ParseAutomation("0 Vocal Reduction Active\n1s 0 bypass\n2 Width 300\n", "a");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].parameter, "Vocal Reduction");
    EXPECT_EQ(lines[0].valueString, "Active");
    // A parameter given by its number is still text at this stage.
    EXPECT_EQ(lines[1].parameter, "0");
    EXPECT_EQ(lines[1].valueString, "bypass");
    EXPECT_EQ(lines[2].valueString, "");
    EXPECT_EQ(lines[2].value, 300.0f);
    // These are spellings that C's number parsers accept as NaN or infinity, so they must not slip
    // through as words.
    for (const char* text : {"0 Width NaN\n", "0 Width -inf\n", "0 Width Infinity\n"})
        EXPECT_EQ(StatusOfParse(text), kExitFailure) << text;
}
