// An instance configured as every host configures one: a saved state, then a factory preset,
// then each --set, and the notes on values outside the reported ranges.
#include "session/Configuration.h"

#include "temp_dir.h"

#include "hushwell_ParameterIds.h"

#include <gtest/gtest.h>

using namespace hwsession;
using hwtest::TempDir;

namespace {

AudioComponent Component() {
    static AudioComponent component = LoadComponent(HW_TEST_BUNDLE);
    return component;
}

Configuration Parsed(std::optional<std::string> preset, std::vector<std::string> sets) {
    Configuration configuration = ParseConfiguration({HW_TEST_BUNDLE, preset, sets});
    configuration.component = Component();
    return configuration;
}

} // namespace

TEST(Configure, TheStateComesFirstThenThePresetThenEachSet) {
    TempDir dir;
    const std::string stateFile = dir.file("state.plist");
    {
        // A state that sets the switch, which no preset touches, and values "Jazz" replaces.
        Instance saved(Component());
        Configure(
            saved,
            Parsed(std::nullopt, {"Vocal Reduction=1", "Target=9000", "Width=100", "Intensity=50"}),
            44100);
        PendingFile out(stateFile);
        SaveState(saved, out);
    }
    Configuration configuration = Parsed("Jazz", {"Width=777"});
    configuration.stateFile = stateFile;
    configuration.stateBytes = ReadSavedState(stateFile);
    Instance instance(Component());
    Configure(instance, configuration, 44100);
    EXPECT_EQ(instance.parameter(kParam_VocalReduction), 1.0f); // from the state
    EXPECT_EQ(instance.parameter(kParam_Target), 3000.0f);      // "Jazz"
    EXPECT_EQ(instance.parameter(kParam_Intensity), 93.0f);     // "Jazz"
    EXPECT_EQ(instance.parameter(kParam_Width), 777.0f);        // the --set
}

TEST(Configure, AValueOutsideItsRangeIsNotedOnceHoweverOftenItIsSet) {
    const Configuration configuration =
        Parsed(std::nullopt, {"Target=20000", "Width=777", "Target=20000"});
    Instance instance(Component());
    Configure(instance, configuration, 44100);
    EXPECT_EQ(instance.parameter(kParam_Target), 20000.0f); // passed on unclamped
    testing::internal::CaptureStderr();
    NoteValuesOutOfRange(instance, configuration);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "hushwell: note: --set Target=20000 is outside its range 500 to 10000 Hz; passed on "
              "unchanged\n");
}
