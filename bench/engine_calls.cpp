// Repeats render calls of one block size, for instruction counts under callgrind, where
// counts are repeatable on a shared machine (instructions per call = total / CALLS):
//   valgrind --tool=callgrind --toggle-collect='pm_Engine::Render*'
//            build/bin/engine_calls FRAMES CALLS
#include "pm_Engine.h"
#include "hushwell_ParameterTable.h" // the initial values
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: engine_calls FRAMES CALLS\n");
        return 2;
    }
    const UInt32 frames = UInt32(std::strtoul(argv[1], nullptr, 10));
    const unsigned long calls = std::strtoul(argv[2], nullptr, 10);
    AudioUnitParameterValue p[kParameterCount];
    for (AudioUnitParameterID id = 0; id < kParameterCount; ++id)
        p[id] = kParameterTable[id].initialValue;
    auto engine = std::make_unique<pm_Engine>(44100.0);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> inL(frames), inR(frames), outL(frames), outR(frames);
    for (UInt32 i = 0; i < frames; ++i) {
        inL[i] = noise(rng);
        inR[i] = noise(rng);
    }
    for (unsigned long c = 0; c < calls; ++c)
        engine->Render(p, 44100.0, inL.data(), inR.data(), outL.data(), outR.data(), frames);
    // Keeps the output live.
    return outL.empty() || outL[0] == 12345.0f ? 0 : 0;
}
