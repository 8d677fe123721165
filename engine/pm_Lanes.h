// Two independent double-precision values computed side by side. Each lane rounds exactly
// as the same scalar operation would (SSE2 packed arithmetic is lane-wise IEEE), so running
// two parallel chains in the lanes leaves every bit as it is. HW_PORTABLE_LANES selects the
// plain form that processors without SSE2 build, for the tests to check it here.
#pragma once
#if defined(__SSE2__) && !defined(HW_PORTABLE_LANES)
#define HW_SSE2_LANES 1
#include <emmintrin.h>
#endif

#if HW_SSE2_LANES
struct Lanes {
    __m128d v;
};
inline Lanes operator+(Lanes a, Lanes b) {
    return {_mm_add_pd(a.v, b.v)};
}
inline Lanes operator-(Lanes a, Lanes b) {
    return {_mm_sub_pd(a.v, b.v)};
}
inline Lanes operator*(Lanes a, Lanes b) {
    return {_mm_mul_pd(a.v, b.v)};
}
inline Lanes makeLanes(double first, double second) {
    return {_mm_set_pd(second, first)};
}
inline Lanes broadcast(double x) {
    return {_mm_set1_pd(x)};
}
inline double firstLane(Lanes a) {
    return _mm_cvtsd_f64(a.v);
}
inline double secondLane(Lanes a) {
    return _mm_cvtsd_f64(_mm_unpackhi_pd(a.v, a.v));
}

// Rounds both lanes to float; widened back into `wide`, and returns first - second in float.
inline float roundedDifference(Lanes a, Lanes& wide) {
    const __m128 f = _mm_cvtpd_ps(a.v);
    wide.v = _mm_cvtps_pd(f);
    return _mm_cvtss_f32(_mm_sub_ss(f, _mm_shuffle_ps(f, f, _MM_SHUFFLE(1, 1, 1, 1))));
}
#else
struct Lanes {
    double first, second;
};
inline Lanes operator+(Lanes a, Lanes b) {
    return {a.first + b.first, a.second + b.second};
}
inline Lanes operator-(Lanes a, Lanes b) {
    return {a.first - b.first, a.second - b.second};
}
inline Lanes operator*(Lanes a, Lanes b) {
    return {a.first * b.first, a.second * b.second};
}
inline Lanes makeLanes(double first, double second) {
    return {first, second};
}
inline Lanes broadcast(double x) {
    return {x, x};
}
inline double firstLane(Lanes a) {
    return a.first;
}
inline double secondLane(Lanes a) {
    return a.second;
}

inline float roundedDifference(Lanes a, Lanes& wide) {
    const float f = float(a.first), s = float(a.second);
    wide = {double(f), double(s)};
    return f - s;
}
#endif
