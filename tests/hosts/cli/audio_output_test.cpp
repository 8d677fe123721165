// Outputs as chosen and written: what each container takes.
#include "AudioFile.h"
#include "CliError.h"

#include <gtest/gtest.h>
#include <sndfile.h>

using namespace hwcli;

namespace {

constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

} // namespace

TEST(AudioOutput, OpusNamesTheRatesItTakes) {
    for (int rate : {44100, 96000, 22050}) {
        try {
            ChooseOutputFormat("a.opus", kWav16, std::nullopt, 2, rate);
            ADD_FAILURE() << rate;
        } catch (const CliError& e) {
            EXPECT_EQ(e.status(), kExitUsage);
            EXPECT_EQ(std::string(e.what()), "a.opus: Opus takes 8000, 12000, 16000, 24000 or "
                                             "48000 Hz, not " +
                                                 std::to_string(rate) + " Hz");
        }
    }
}
