// Every thread `hushwell process` starts, in this process: the reader and the writer beside
// the render, the helper that syncs an output of more than 4 MB while it is written, and a
// batch's parallel jobs sharing one progress bar. Each output is the one the same settings
// give with everything on the calling thread, byte for byte.
#include "Batch.h"
#include "Process.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace hwcli;
using hwtest::TempDir;

namespace {

// A float stereo WAV of repeatable noise.
void WriteNoise(const std::string& path, sf_count_t frames, std::uint32_t seed) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    std::vector<float> samples(std::size_t(frames) * 2);
    std::uint32_t x = seed;
    for (float& v : samples) {
        x = x * 1664525u + 1013904223u;
        v = float(x >> 8) / 16777216.0f - 0.5f;
    }
    EXPECT_EQ(sf_writef_float(f, samples.data(), frames), frames);
    sf_close(f);
}

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

ProcessSettings Settings() {
    ProcessSettings s;
    s.component = hwsession::LoadComponent(HW_TEST_BUNDLE);
    s.preset = "Metal"; // the longest delay: the render reaches far back into the chunks before
    s.automation =
        ParseAutomation("0 Target 1200\n70000 Width 2500\n131071 Intensity 60\n", "the automation");
    s.automationFile = "the automation";
    return s;
}

// The same file with every stage on this thread.
std::string Serially(const ProcessSettings& s, const std::string& in, const std::string& out) {
    Progress quiet(false, stderr);
    ProcessFile(s, in, out, quiet, nullptr, nullptr, false);
    return Bytes(out);
}

} // namespace

TEST(PipelineThreads, AFileReadRenderedWrittenAndSyncedAtOnceIsTheSerialOutput) {
    TempDir dir;
    // 600000 float frames are 4.8 MB: the sync helper starts while the stages run.
    WriteNoise(dir.file("in.wav"), 600000, 1);
    const ProcessSettings s = Settings();
    std::FILE* bar = std::tmpfile();
    ASSERT_NE(bar, nullptr);
    Progress progress(true, bar);
    ProcessFile(s, dir.file("in.wav"), dir.file("threads.wav"), progress);
    progress.finish();
    std::fclose(bar);
    const std::string threads = Bytes(dir.file("threads.wav"));
    EXPECT_GT(threads.size(), std::size_t(4) << 20);
    EXPECT_TRUE(threads == Serially(s, dir.file("in.wav"), dir.file("serial.wav")));
}

TEST(PipelineThreads, ABatchOnParallelJobsGivesEachFileItsSerialOutput) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("out"));
    BatchRequest request;
    for (std::uint32_t i = 0; i < 4; ++i) {
        const std::string name = "in" + std::to_string(i) + ".wav";
        WriteNoise(dir.file(name), 150000 + 1000 * i, 10 + i); // a few chunks each
        request.inputs.push_back(dir.file(name));
    }
    request.outputDir = dir.file("out");
    request.jobs = 2; // with a third core to spare, each job spreads its file over three threads
    request.quiet = true;
    const ProcessSettings s = Settings();
    std::FILE* bar = std::tmpfile();
    ASSERT_NE(bar, nullptr);
    Progress progress(true, bar);
    EXPECT_EQ(RunBatch(s, request, progress), 0);
    std::fclose(bar);
    for (std::uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const std::string name = "in" + std::to_string(i) + ".wav";
        const std::string batch = Bytes(dir.file("out/" + name));
        ASSERT_FALSE(batch.empty());
        EXPECT_TRUE(batch == Serially(s, dir.file(name), dir.file("serial" + name)));
    }
}
