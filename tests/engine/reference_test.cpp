// Whole blocks of the render path against the literal model, bit for bit, over seeded
// random parameters, sample rates, block sizes, list shapes and pass-through toggling.
#include "reference_model.h"
#include <random>

namespace {

struct Trial {
    std::mt19937 rng;
    explicit Trial(uint32_t seed) : rng(seed) {}
    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

    void randomParameters(float (&p)[9]) {
        p[1] = uniform(-10.0f, 110.0f);
        p[2] = pick(8) == 0 ? uniform(5.0f, 20.0f) : uniform(0.0f, 0.12f);
        p[3] = uniform(20.0f, 2000.0f);
        p[4] = uniform(-10.0f, 10.0f);
        p[5] = uniform(2000.0f, 50000.0f);
        p[6] = uniform(-10.0f, 10.0f);
        p[7] = uniform(500.0f, 10000.0f);
        p[8] = uniform(20.0f, 12000.0f);
    }
    UInt32 blockSize() {
        static constexpr UInt32 kFixed[] = {0, 1, 512, 4096};
        return pick(3) == 0 ? UInt32(2 * pick(700) + 1) : kFixed[pick(4)];
    }
    float switchValue() {
        static constexpr float kValues[] = {0.0f, 0.0f, 0.0f, 0.5f, 1.0f, -1.0f};
        return kValues[pick(6)];
    }
};

// Runs one render call on the engine and on the model and compares the outputs.
void renderBoth(EngineRig& h, ReferenceModel& model, const float (&p)[9], double sr, UInt32 frames,
                bool mono, bool inPlace, uint32_t seed, int call) {
    std::vector<float> left = noise(frames, seed), right = noise(frames, seed ^ 0x9E3779B9u);
    if (mono) right = left;

    std::vector<float> expectL, expectR;
    model.render(p, sr, left, right, expectL, expectR);
    // With one buffer the right-channel result is written last and stays.
    const std::vector<float>& expect0 = mono ? expectR : expectL;

    std::copy(p, p + 9, h.p);
    GuardedBuffer inL(left), inR(right), outL(frames), outR(frames);
    std::unique_ptr<BufferList> in, out;
    if (mono) {
        in = std::make_unique<BufferList>(std::initializer_list<GuardedBuffer*>{&inL});
        out = std::make_unique<BufferList>(
            std::initializer_list<GuardedBuffer*>{inPlace ? &inL : &outL});
    } else {
        in = std::make_unique<BufferList>(std::initializer_list<GuardedBuffer*>{&inL, &inR});
        out = std::make_unique<BufferList>(
            inPlace ? std::initializer_list<GuardedBuffer*>{&inL, &inR}
                    : std::initializer_list<GuardedBuffer*>{&outL, &outR});
    }
    render(h, *in, *out, frames);

    SCOPED_TRACE(testing::Message()
                 << "call " << call << ", sr " << sr << ", " << frames << " frames, "
                 << (mono ? "mono" : "stereo") << ", " << (inPlace ? "in place" : "out of place")
                 << ", switch " << p[0]);
    const GuardedBuffer& got0 = inPlace ? inL : outL;
    EXPECT_TRUE(sameBits(expect0, got0.samples()));
    if (!mono) {
        EXPECT_TRUE(sameBits(expectR, (inPlace ? inR : outR).samples()));
    }
    for (const GuardedBuffer* b : {&inL, &inR, &outL, &outR})
        EXPECT_TRUE(b->guardsIntact());
    // The double-precision state shows differences that rounding to float would hide.
    EXPECT_TRUE(sameState(model, h.State()));
}

TEST(RenderMatchesLiteralModel, SeededRandomCallSequencesBitForBit) {
    static constexpr double kRates[] = {8000,  11025, 16000, 22050,  32000, 44100,
                                        48000, 88200, 96000, 176400, 192000};
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        Trial t(seed);
        auto h = std::make_unique<EngineRig>();
        ReferenceModel model(h->State().mMaxDelayFrames);
        const double sr = kRates[t.pick(11)];
        h->sr = sr;
        float p[9];
        initialParameters(p);
        if (seed % 3 != 1) t.randomParameters(p);
        for (int call = 0; call < 8; ++call) {
            if (t.pick(3) == 0) t.randomParameters(p);
            p[0] = t.switchValue();
            renderBoth(*h, model, p, sr, t.blockSize(), t.pick(4) == 0, t.pick(2) == 0,
                       seed * 100 + uint32_t(call), call);
            if (HasFailure()) return;
        }
        EXPECT_TRUE(sameState(model, h->State()));
    }
}

// A long run at the initial values, split into uneven calls, keeps matching sample for sample.
TEST(RenderMatchesLiteralModel, InitialValuesOverManyCalls) {
    auto h = std::make_unique<EngineRig>();
    ReferenceModel model(h->State().mMaxDelayFrames);
    float p[9];
    initialParameters(p);
    // Short blocks run frame by frame, longer ones through the pipeline: both must agree.
    const UInt32 sizes[] = {4096, 1, 333, 512, 9, 15, 16, 17, 2, 4096, 7, 64};
    for (int call = 0; call < 12; ++call) {
        renderBoth(*h, model, p, 44100.0, sizes[call], false, call % 2 == 0, 500u + uint32_t(call),
                   call);
        if (HasFailure()) return;
    }
    EXPECT_TRUE(sameState(model, h->State()));
}

// The rate or a single parameter changes between calls that otherwise repeat: every value
// derived from them (band limit, delay, corners) follows on the very next call.
TEST(RenderMatchesLiteralModel, RateAndParameterChangesBetweenRepeatedCalls) {
    auto h = std::make_unique<EngineRig>();
    ReferenceModel model(h->State().mMaxDelayFrames);
    float p[9];
    initialParameters(p);
    struct Step {
        double sr;
        int param;
        float value;
    };
    // Rates far enough apart to move the delay, the upper-edge limit and both corners;
    // -0.0 differs from 0.0 in its bits only.
    const Step steps[] = {{44100, -1, 0},      {44100, -1, 0},     {8000, -1, 0},
                          {8000, -1, 0},       {192000, -1, 0},    {192000, 4, -0.0f},
                          {192000, 4, 0.0f},   {192000, 1, 40.0f}, {192000, 1, 40.0f},
                          {44100, 7, 9000.0f}, {44100, 0, 1.0f},   {44100, 0, 0.0f}};
    int call = 0;
    for (const Step& st : steps) {
        h->sr = st.sr;
        if (st.param >= 0) p[st.param] = st.value;
        renderBoth(*h, model, p, st.sr, 64, false, call % 2 == 0, 900u + uint32_t(call), call);
        if (HasFailure()) return;
        ++call;
    }
}

} // namespace
