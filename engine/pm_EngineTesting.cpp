// The engine's state seen and set from outside, for tests and benchmarks: kept out of every
// product library.
#include "pm_Engine.h"
#include <algorithm>
#include <stdexcept>

// Copies the engine's delay line, filters and cached settings into a snapshot by value, and writes
// such a snapshot back. The values are listed by position, so their order must follow
// EngineState's fields.
EngineState pm_Engine::State() const {
    const float* delay = mDelayBuffer();
    return {mMaxDelayFrames,
            std::vector<float>(delay, delay + mMaxDelayFrames),
            mWriteIndex,
            tbEQ,
            eq3,
            Lpf_left_bassCorrect,
            Hpf_left_bassCorrect,
            Lpf_right_bassCorrect,
            Hpf_right_bassCorrect,
            Lpf_left_trebCorrect,
            Hpf_left_trebCorrect,
            Lpf_right_trebCorrect,
            Hpf_right_trebCorrect,
            mLastCutoff_bass,
            mLastResonance_bass,
            mLastCutoff_treb,
            mLastResonance_treb};
}

void pm_Engine::SetStateForTesting(const EngineState& s) {
    // Tested before anything is written, so a refused snapshot leaves the engine unchanged. An
    // engine built at 44100 Hz takes only 44100 * 5 + 10 = 220510 frames.
    if (s.mMaxDelayFrames != mMaxDelayFrames || s.mDelayBuffer.size() != size_t(mMaxDelayFrames))
        throw std::invalid_argument("the delay line keeps its construction length");
    std::copy(s.mDelayBuffer.begin(), s.mDelayBuffer.end(), mDelayBuffer());
    mWriteIndex = s.mWriteIndex;
    tbEQ = s.tbEQ;
    eq3 = s.eq3;
    Lpf_left_bassCorrect = s.Lpf_left_bassCorrect;
    Hpf_left_bassCorrect = s.Hpf_left_bassCorrect;
    // Render loads only the left filters and copies them over the right ones after processing, so
    // differing right-hand values last only until then.
    Lpf_right_bassCorrect = s.Lpf_right_bassCorrect;
    Hpf_right_bassCorrect = s.Hpf_right_bassCorrect;
    Lpf_left_trebCorrect = s.Lpf_left_trebCorrect;
    Hpf_left_trebCorrect = s.Hpf_left_trebCorrect;
    Lpf_right_trebCorrect = s.Lpf_right_trebCorrect;
    Hpf_right_trebCorrect = s.Hpf_right_trebCorrect;
    // Render recomputes the correction coefficients only when a setting differs from these four,
    // so they must travel with the filters they describe.
    mLastCutoff_bass = s.mLastCutoff_bass;
    mLastResonance_bass = s.mLastResonance_bass;
    mLastCutoff_treb = s.mLastCutoff_treb;
    mLastResonance_treb = s.mLastResonance_treb;
}
