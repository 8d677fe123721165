// Sound behaviour where a literal reading would be undefined or would break for good:
// saturating conversions, Intensity outside 0..100, treble corners at low rates, and
// recovery from non-finite samples and parameters.
#include "engine_test_support.h"
#include "pm_Engine.h"
#include "reference_model.h"
#include <cmath>
#include <limits>
#include <memory>

namespace {

// Feeds the engine numbers that plain arithmetic handles badly (NaN, infinities, huge values,
// out-of-range percentages) and pins down what must come out. The first tests call the conversion
// and the settings derivation directly, while later ones render noise through an EngineRig and
// inspect its output and its State() snapshot. Another group sends the same calls through
// ReferenceModel and demands identical bits and state. State carries over between calls, so the
// recovery tests render a good call first, disturb one thing, and then render again with good
// input.
constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Truncation goes toward zero, so 2147483647.9 still lands on INT32_MAX by itself, while
// 2147483648.0 is the first input that has to be clamped. Likewise -2147483648.9 truncates to
// exactly INT32_MIN.
TEST(TruncateToSInt32, SaturatesAndMapsNaNToZero) {
    struct Case {
        double in;
        SInt32 out;
    };
    for (Case c :
         {Case{0.0, 0}, Case{1.9, 1}, Case{-1.9, -1}, Case{-0.0, 0}, Case{2147483647.0, INT32_MAX},
          Case{2147483647.9, INT32_MAX}, Case{2147483648.0, INT32_MAX}, Case{1e30, INT32_MAX},
          Case{double(kInf), INT32_MAX}, Case{-2147483648.0, INT32_MIN},
          Case{-2147483648.9, INT32_MIN}, Case{-1e30, INT32_MIN}, Case{-double(kInf), INT32_MIN},
          Case{double(kNaN), 0}}) {
        EXPECT_EQ(TruncateToSInt32(c.in), c.out) << "input " << c.in;
    }
}

// Starts from the initial parameters and overrides the listed ones, so a test names just what it
// changes. The ids index the array unchecked and must be 0 to 8; if one is repeated, the last
// value wins.
RenderSettings derive(std::initializer_list<std::pair<int, float>> changes, double sr = 44100.0) {
    float p[9];
    initialParameters(p);
    for (auto [id, v] : changes)
        p[id] = v;
    // The last argument bounds the delay: the test below expects frames from 1 up to 220509, one
    // less than this number.
    return DeriveRenderSettings(p, sr, 220510);
}

TEST(RenderSettingsPerCall, NonFiniteAndHugeValuesConvertWithinTheLimits) {
    EXPECT_EQ(derive({{2, kNaN}}).delayFrames, 1);
    EXPECT_EQ(derive({{2, kInf}}).delayFrames, 220509);
    EXPECT_EQ(derive({{2, 1e30f}}).delayFrames, 220509);
    EXPECT_EQ(derive({{2, -kInf}}).delayFrames, 1);
    // NaN must come out as 0 here, whereas a value too large for an integer must stay nonzero
    // instead of wrapping round to 0.
    EXPECT_EQ(derive({{0, kNaN}}).passThrough, 0);
    EXPECT_NE(derive({{0, 1e20f}}).passThrough, 0);
    EXPECT_NE(derive({{0, -kInf}}).passThrough, 0);

    // The two edges are limited on opposite sides. Far above, upperEdge stops at 44100 while
    // lowerEdge saturates at INT32_MAX; far below, lowerEdge stops at 0 while upperEdge saturates
    // at INT32_MIN.
    RenderSettings far = derive({{7, 1e20f}});
    EXPECT_EQ(far.upperEdge, 44100);
    EXPECT_EQ(far.lowerEdge, INT32_MAX);
    RenderSettings below = derive({{7, -1e20f}});
    EXPECT_EQ(below.upperEdge, INT32_MIN);
    EXPECT_EQ(below.lowerEdge, 0);
    RenderSettings nan = derive({{8, kNaN}});
    EXPECT_EQ(nan.upperEdge, 0);
    EXPECT_EQ(nan.lowerEdge, 0);
}

TEST(RenderSettingsPerCall, IntensityAbove100ActsAs100AndBelow0As0) {
    // Compared by bits with the settings for exactly 100, so even a last-digit difference just
    // above the limit, as at 100.5, would fail.
    for (float high : {100.5f, 150.0f, 1e30f, kInf}) {
        RenderSettings s = derive({{1, high}}), ref = derive({{1, 100.0f}});
        EXPECT_EQ(bitsOf(s.v), bitsOf(ref.v)) << high;
        EXPECT_EQ(bitsOf(s.wd), bitsOf(ref.wd)) << high;
        EXPECT_EQ(bitsOf(s.wx), bitsOf(ref.wx)) << high;
    }
    // NaN is in neither list because it counts as neither high nor low; it appears as a bad
    // parameter in kBadCalls instead.
    for (float low : {-0.5f, -20.0f, -kInf}) {
        RenderSettings s = derive({{1, low}});
        EXPECT_EQ(s.v, 1.0f) << low;
        EXPECT_EQ(s.wd, 1.0f) << low;
        EXPECT_EQ(s.wx, 0.0f) << low;
    }
}

// An empty vector counts as finite, so a caller has to render at least one frame for the check to
// mean anything.
bool allFinite(const std::vector<float>& v) {
    for (float x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

TEST(RenderPath, Intensity150RendersExactlyAsIntensity100) {
    std::vector<float> l = noise(1500, 21), r = noise(1500, 22);
    auto a = std::make_unique<EngineRig>();
    auto b = std::make_unique<EngineRig>();
    a->p[kParam_Intensity] = 150.0f;
    b->p[kParam_Intensity] = 100.0f;
    Stereo sa(l, r), sb(l, r);
    render(*a, sa.list, sa.list, 1500);
    render(*b, sb.list, sb.list, 1500);
    // Checked as well as the comparison below, because two outputs with the same NaN bits would
    // still compare equal.
    EXPECT_TRUE(allFinite(sa.left.samples()));
    EXPECT_TRUE(sameBits(sb.left.samples(), sa.left.samples()));
}

// At rates below the 16206 Hz treble corner the limited corner keeps the stage stable,
// and it still passes a constant and inverts the alternating signal.
TEST(RenderPath, InitialValuesStayFiniteAt8000And11025And16000Hz) {
    for (double sr : {8000.0, 11025.0, 16000.0}) {
        SCOPED_TRACE(testing::Message() << sr << " Hz");
        auto h = std::make_unique<EngineRig>();
        h->sr = sr;
        // The filters keep their state across the ten calls, so an unstable stage has 40960 frames
        // in which to grow until it overflows. Different seeds give every call fresh noise.
        for (int call = 0; call < 10; ++call) {
            Stereo s(noise(4096, 30 + call), noise(4096, 40 + call));
            render(*h, s.list, s.list, 4096);
            ASSERT_TRUE(allFinite(s.left.samples())) << "call " << call;
        }
        // The corner as a fraction of the rate would be 16206 / 8000, about 2.03, and still about
        // 1.01 at 16000 Hz, so all three rates end at the limit. The expected value is the float
        // 0.49 widened to double, which differs from the double literal 0.49.
        EXPECT_EQ(h->State().mLastCutoff_treb, double(0.49f));
    }
}

TEST(CorrectionStage, LimitedTrebleCornerAt16000HzIsStillLowPassMinusHighPass) {
    auto h = std::make_unique<EngineRig>();
    h->sr = 16000.0;
    float y = 0;
    // A constant comes through the low-pass whole and is blocked by the high-pass, so low minus
    // high settles at the input, 0.5. The 2000 samples let the start-up transient die away.
    for (int n = 0; n < 2000; ++n)
        y = h->trebleCorrectionL(0.5f, 16206.0f, -1.0f, h->sr);
    EXPECT_NEAR(y, 0.5, 1e-6);
    float last[2] = {};
    // The alternating signal is the highest frequency the rate can hold: the low-pass blocks it
    // and the high-pass passes it, so the subtraction flips its sign. Even samples go in as 0.5
    // and land in last[0] as -0.5.
    for (int n = 0; n < 2000; ++n)
        last[n % 2] = h->trebleCorrectionL(n % 2 ? -0.5f : 0.5f, 16206.0f, -1.0f, h->sr);
    EXPECT_NEAR(last[0], -0.5, 1e-5);
    EXPECT_NEAR(last[1], 0.5, 1e-5);

    // A separate filter set directly to 0.49 supplies the expected coefficients. Matching bits
    // show that the stage used the limited corner and not 16206 / 16000.
    pm_LoPassFilter lp{};
    lp.CalculateLopassParams(0.49f, -1.0f);
    const EngineState s = h->State();
    EXPECT_EQ(bitsOf(s.Lpf_left_trebCorrect.a1), bitsOf(lp.a1));
    EXPECT_EQ(bitsOf(s.Lpf_left_trebCorrect.b1), bitsOf(lp.b1));
}

// One bad call: the output of that call may be non-finite, the next call is sound again.
struct BadCall {
    const char* what;
    int badFrame;      // -1: no bad sample
    bool rightChannel; // where the bad sample goes
    float badSample;
    int badParameter; // -1: none
    float badValue;

    // The two parts are independent, and -1 switches either off. The frame index is not checked
    // against the vectors, so every badFrame must lie below the shortest block used, which is 512
    // frames.
    void apply(std::vector<float>& l, std::vector<float>& r, float (&p)[9]) const {
        if (badFrame >= 0) (rightChannel ? r : l)[size_t(badFrame)] = badSample;
        if (badParameter >= 0) p[badParameter] = badValue;
    }
};

// Each row spoils either one sample or one parameter, so a failure points to a single cause. Rows
// that spoil a parameter put 0 in the unused sample value.
constexpr BadCall kBadCalls[] = {
    {"NaN left sample", 100, false, std::numeric_limits<float>::quiet_NaN(), -1, 0},
    {"infinite left sample", 5, false, std::numeric_limits<float>::infinity(), -1, 0},
    {"infinite right sample", 300, true, -std::numeric_limits<float>::infinity(), -1, 0},
    {"NaN treble corner", -1, false, 0, kParam_TrebleCorrection,
     std::numeric_limits<float>::quiet_NaN()},
    {"NaN bass Cut / Boost", -1, false, 0, kParam_BassCutBoost,
     std::numeric_limits<float>::quiet_NaN()},
    {"NaN Intensity", -1, false, 0, kParam_Intensity, std::numeric_limits<float>::quiet_NaN()},
};

TEST(RenderPath, RecoversOnTheNextCallAfterANonFiniteSampleOrParameter) {
    for (const BadCall& c : kBadCalls) {
        SCOPED_TRACE(c.what);
        auto h = std::make_unique<EngineRig>();
        // p keeps the good parameters for the recovery calls, while q takes the damage for one
        // call.
        float p[9];
        std::copy(h->p, h->p + 9, p);
        Stereo warm(noise(512, 50), noise(512, 51));
        render(*h, warm.list, warm.list, 512);

        std::vector<float> l = noise(512, 52), r = noise(512, 53);
        float q[9];
        std::copy(p, p + 9, q);
        c.apply(l, r, q);
        std::copy(q, q + 9, h->p);
        Stereo bad(l, r);
        render(*h, bad.list, bad.list, 512);
        // Proves that the bad value really got into the render; without it the recovery below
        // could pass because nothing had gone wrong. It holds for the infinite right sample too,
        // so that value must also reach the left output.
        EXPECT_FALSE(allFinite(bad.left.samples()));

        // Cleared: EQ, filters and delay line finite, the coefficient cache stale.
        const EngineState s = h->State();
        const pm_3Band_EQ::EQSTATE& e = s.eq3;
        for (double v : {e.lowPole0, e.lowPole3, e.highPole0, e.highPole3, e.history1, e.history3})
            EXPECT_TRUE(std::isfinite(v));
        EXPECT_TRUE(std::isfinite(s.Lpf_left_trebCorrect.out1));
        EXPECT_TRUE(std::isfinite(s.Hpf_right_bassCorrect.in1));
        // Minus one is the stale mark. After a good call the same field holds the corner in use,
        // such as 0.49 in the low-rate test.
        EXPECT_EQ(s.mLastCutoff_treb, -1.0);
        EXPECT_EQ(s.mLastCutoff_bass, -1.0);
        // The whole line is searched because the calls below cover just 3 * 512 = 1536 frames, and
        // a bad value stored further away could surface long after them.
        EXPECT_TRUE(allFinite(s.mDelayBuffer));

        // Needed for the parameter rows, since the rig would otherwise keep the NaN and every
        // later call would be bad as well.
        std::copy(p, p + 9, h->p);
        for (int call = 0; call < 3; ++call) {
            Stereo after(noise(512, 60 + call), noise(512, 70 + call));
            render(*h, after.list, after.list, 512);
            EXPECT_TRUE(allFinite(after.left.samples())) << "call " << call;
            EXPECT_TRUE(allFinite(after.right.samples())) << "call " << call;
        }
    }
}

// The same bad calls through the literal model: the engine clears exactly what it clears.
TEST(RenderMatchesLiteralModel, AcrossANonFiniteCallAndTheRecovery) {
    for (const BadCall& c : kBadCalls) {
        SCOPED_TRACE(c.what);
        auto h = std::make_unique<EngineRig>();
        // The model's delay line must be as long as the engine's, or the two would wrap at
        // different places.
        ReferenceModel model(h->State().mMaxDelayFrames);
        float p[9];
        std::copy(h->p, h->p + 9, p);
        for (int call = 0; call < 4; ++call) {
            float q[9];
            std::copy(p, p + 9, q);
            std::vector<float> l = noise(700, 80 + call), r = noise(700, 90 + call);
            // Call 0 builds up state, call 1 does the damage, and calls 2 and 3 must match again.
            // Since q is copied afresh each time, a bad parameter lasts for one call only.
            if (call == 1) c.apply(l, r, q);
            std::vector<float> expectL, expectR;
            model.render(q, 44100.0, l, r, expectL, expectR);
            std::copy(q, q + 9, h->p);
            Stereo s(l, r);
            render(*h, s.list, s.list, 700);
            // The damaged call's own output is left out of the comparison, but what it did to the
            // state still counts in the calls after it and in the final check.
            if (call != 1) {
                EXPECT_TRUE(sameBits(expectL, s.left.samples())) << "call " << call;
                EXPECT_TRUE(sameBits(expectR, s.right.samples())) << "call " << call;
            }
        }
        EXPECT_TRUE(sameState(model, h->State()));
    }
}

// One call of noise from seed through the model and the engine, in place: the same bits.
void renderBothAndCompare(EngineRig& h, ReferenceModel& model, UInt32 frames, uint32_t seed) {
    std::vector<float> l = noise(frames, seed), r = noise(frames, seed + 1);
    std::vector<float> expectL, expectR;
    // The model always runs at 44100 Hz, so the rig passed in must be at that rate too, and both
    // must already be in matching states.
    model.render(h.p, 44100.0, l, r, expectL, expectR);
    Stereo st(l, r);
    render(h, st.list, st.list, frames);
    EXPECT_TRUE(sameBits(expectL, st.left.samples()));
    EXPECT_TRUE(sameBits(expectR, st.right.samples()));
}

// A single non-finite value in any one field of the state the render path carries between
// calls (a filter field, an EQ stage or history value), put there from outside: the next
// call, short or pipelined, clears exactly what the literal model clears.
TEST(RenderMatchesLiteralModel, RecoversFromAnyOneNonFiniteStateField) {
    using FilterField = double RefFilter::*;
    // The order has to match the fields array filled in for the engine below, because both are
    // indexed with target % 9.
    static constexpr FilterField kFilterFields[] = {
        &RefFilter::a1,  &RefFilter::a2,  &RefFilter::a3,   &RefFilter::b1,  &RefFilter::b2,
        &RefFilter::in1, &RefFilter::in2, &RefFilter::out1, &RefFilter::out2};
    // Index 0 to 35: field (index % 9) of filter (index / 9); 36 to 46: the EQ's stages and
    // history.
    for (int target = 0; target < 47; ++target)
        for (const float bad : {kNaN, -kInf})
            for (const UInt32 frames : {1u, 2u, 40u}) {
                SCOPED_TRACE(testing::Message() << "field " << target << ", value " << bad << ", "
                                                << frames << " frames");
                auto h = std::make_unique<EngineRig>();
                ReferenceModel model(h->State().mMaxDelayFrames);
                auto call = [&](uint32_t seed) { renderBothAndCompare(*h, model, frames, seed); };
                // Gives both sides real coefficients and history before one field is spoilt.
                call(5);
                if (target < 36) {
                    const FilterField f = kFilterFields[target % 9];
                    // For target 31, 31 / 18 = 1 picks bass, 31 / 9 = 3 is odd and so picks the
                    // high-pass, and 31 % 9 = 4 picks b2. The field is spoilt in the left and the
                    // right filter alike.
                    RefStage& stage = target / 18 == 0 ? model.treble : model.bass;
                    const bool low = target / 9 % 2 == 0;
                    RefFilter* both[] = {low ? &stage.lpLeft : &stage.hpLeft,
                                         low ? &stage.lpRight : &stage.hpRight};
                    for (RefFilter* r : both)
                        r->*f = bad;
                    // The engine's filters share the model's layout of nine doubles.
                    auto set = [&](auto& filter) {
                        double* fields[] = {&filter.a1,  &filter.a2,   &filter.a3,
                                            &filter.b1,  &filter.b2,   &filter.in1,
                                            &filter.in2, &filter.out1, &filter.out2};
                        *fields[target % 9] = bad;
                    };
                    craftState(*h, [&](EngineState& s) {
                        if (target / 18 == 0) {
                            if (low)
                                set(s.Lpf_left_trebCorrect), set(s.Lpf_right_trebCorrect);
                            else
                                set(s.Hpf_left_trebCorrect), set(s.Hpf_right_trebCorrect);
                        } else {
                            if (low)
                                set(s.Lpf_left_bassCorrect), set(s.Lpf_right_bassCorrect);
                            else
                                set(s.Hpf_left_bassCorrect), set(s.Hpf_right_bassCorrect);
                        }
                    });
                } else {
                    // k runs from 0 to 10: four low stages, four high stages, then history. The
                    // names differ by one for history, so target 45 gives k = 9, which is
                    // history[1] in the model and history2 in the engine.
                    const int k = target - 36;
                    double* mine[] = {
                        &model.eq.lowPole[0],  &model.eq.lowPole[1],  &model.eq.lowPole[2],
                        &model.eq.lowPole[3],  &model.eq.highPole[0], &model.eq.highPole[1],
                        &model.eq.highPole[2], &model.eq.highPole[3], &model.eq.history[0],
                        &model.eq.history[1],  &model.eq.history[2]};
                    *mine[k] = bad;
                    craftState(*h, [&](EngineState& s) {
                        auto& e = s.eq3;
                        double* theirs[] = {&e.lowPole0,  &e.lowPole1,  &e.lowPole2,  &e.lowPole3,
                                            &e.highPole0, &e.highPole1, &e.highPole2, &e.highPole3,
                                            &e.history1,  &e.history2,  &e.history3};
                        *theirs[k] = bad;
                    });
                }
                // The first of these calls meets the bad value and is itself compared bit for bit;
                // the other two show that both sides carry on alike after clearing it.
                for (uint32_t seed = 10; seed < 13; ++seed)
                    call(seed);
                EXPECT_TRUE(sameState(model, h->State()));
                // Stops at the first failing combination, as the loops cover 47 * 2 * 3 = 282 of
                // them and one fault could repeat through many.
                if (HasFailure()) return;
            }
}

} // namespace

// The filters' own coefficients always have a3 equal to a1, which the render loop relies on
// to reuse a product; a state crafted from outside with other values still renders as the
// literal model does, short blocks and pipelined ones alike.
TEST(RenderMatchesLiteralModel, AThirdCoefficientUnlikeTheFirstIsUsedAsItIs) {
    for (const UInt32 frames : {5u, 700u}) {
        SCOPED_TRACE(testing::Message() << frames << " frames");
        auto h = std::make_unique<EngineRig>();
        ReferenceModel model(h->State().mMaxDelayFrames);
        auto call = [&](uint32_t seed) { renderBothAndCompare(*h, model, frames, seed); };
        // Has to come before the edits below, which scale or negate the a1 that this call leaves
        // in the filters.
        call(21);
        // One filter of each stage, on both sides, as the engine keeps them.
        for (RefFilter* f : {&model.treble.lpLeft, &model.treble.lpRight})
            f->a3 = f->a1 * 0.75;
        for (RefFilter* f : {&model.bass.hpLeft, &model.bass.hpRight})
            f->a3 = -f->a1;
        // Repeats on the engine exactly the edits just made to the model; changing one side alone
        // would make the comparison fail for no fault of the renderer.
        craftState(*h, [](EngineState& s) {
            for (auto* f : {&s.Lpf_left_trebCorrect, &s.Lpf_right_trebCorrect})
                f->a3 = f->a1 * 0.75;
            for (auto* f : {&s.Hpf_left_bassCorrect, &s.Hpf_right_bassCorrect})
                f->a3 = -f->a1;
        });
        for (uint32_t seed = 30; seed < 33; ++seed)
            call(seed);
        EXPECT_TRUE(sameState(model, h->State()));
    }
}
