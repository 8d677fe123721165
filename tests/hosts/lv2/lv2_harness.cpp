#include "lv2_harness.h"

#include "PortLayout.h"
#include "session/Instance.h"

#include <dlfcn.h>
#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace hwlv2test {

std::string BundlePath() {
    return std::string(HW_TEST_LV2_BUNDLE) + "/";
}

const LV2_Descriptor* Descriptor(std::uint32_t effect) {
    static const auto entry = [] {
        void* so = dlopen((BundlePath() + "hushwell_lv2.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!so) throw std::runtime_error(dlerror());
        auto entry =
            reinterpret_cast<const LV2_Descriptor* (*)(uint32_t)>(dlsym(so, "lv2_descriptor"));
        if (!entry) throw std::runtime_error("no lv2_descriptor");
        return entry;
    }();
    const LV2_Descriptor* d = entry(effect);
    if (!d) throw std::runtime_error("no plug-in " + std::to_string(effect));
    return d;
}

Stereo Noise(std::size_t frames, std::uint32_t seed) {
    Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < frames; ++i) {
        for (float* v : {&s.left[i], &s.right[i]}) {
            x = x * 1664525u + 1013904223u;
            *v = float(std::int32_t(x)) / 4294967296.0f; // within [-0.5, 0.5)
        }
    }
    return s;
}

long FirstDifference(const Stereo& a, const Stereo& b) {
    if (a.frames() != b.frames()) return 0;
    for (std::size_t i = 0; i < a.frames(); ++i)
        if (std::memcmp(&a.left[i], &b.left[i], 4) || std::memcmp(&a.right[i], &b.right[i], 4))
            return long(i);
    return -1;
}

LV2_URID UridMap::Id(LV2_URID_Map_Handle h, const char* uri) {
    auto& u = static_cast<UridMap*>(h)->uris;
    for (std::size_t i = 0; i < u.size(); ++i)
        if (u[i] == uri) return LV2_URID(i + 1);
    u.push_back(uri);
    return LV2_URID(u.size());
}

AudioComponent EffectComponent(std::uint32_t effect) {
    return hwsession::LoadComponent(BundlePath() + hwlv2::kComponentFolder,
                                    hwlv2::kEffects[effect].subtype);
}

namespace {
std::vector<hwsession::ParameterRow> Rows(double rate, std::uint32_t effect) {
    hwsession::Instance i(EffectComponent(effect));
    i.setSampleRate(rate);
    return i.parameters();
}

Stereo Render(std::uint32_t effect, const Stereo& in, double rate, const Settings& settings,
              std::size_t laterAt, const Settings& later) {
    hwsession::Instance unit(EffectComponent(effect));
    unit.setSampleRate(rate);
    unit.setMaximumFramesPerSlice(512);
    for (auto [id, v] : settings)
        unit.setParameter(id, v);
    hwsession::Renderer r(unit, 512);
    r.attach();
    unit.initialize();
    Stereo out = in, work = in;
    for (std::size_t at = 0; at < in.frames(); at += 512) {
        UInt32 n = UInt32(std::min<std::size_t>(512, in.frames() - at));
        if (at == laterAt)
            for (auto [id, v] : later)
                unit.setParameter(id, v);
        const float *l, *rr;
        r.render(work.left.data() + at, work.right.data() + at, n, nullptr, 0, l, rr);
        std::copy(l, l + n, out.left.begin() + long(at));
        std::copy(rr, rr + n, out.right.begin() + long(at));
    }
    return out;
}
} // namespace

Stereo RenderComponent(const Stereo& in, double rate, const Settings& settings, std::size_t laterAt,
                       const Settings& later) {
    return Render(hwlv2::kFirstEffect, in, rate, settings, laterAt, later);
}

Stereo RenderEffect(std::uint32_t effect, const Stereo& in, double rate, const Settings& settings) {
    return Render(effect, in, rate, settings, 0, {});
}

Instance::Instance(double rate, const LV2_Feature* const* features, const std::string& bundle,
                   std::uint32_t effect)
    : mDescriptor(Descriptor(effect)), mHasSwitch(hwlv2::kEffects[effect].hasSwitch),
      mLatency(std::numeric_limits<float>::quiet_NaN()) {
    static const LV2_Feature* const kNone[] = {nullptr};
    mHandle =
        mDescriptor->instantiate(mDescriptor, rate, bundle.c_str(), features ? features : kNone);
    if (mHandle && rate > 0)
        for (const hwsession::ParameterRow& row : Rows(rate, effect))
            mControls[row.id] =
                mHasSwitch && row.id == hwlv2::kSwitchParameter ? 1.0f : row.info.defaultValue;
    for (auto& [id, value] : mControls)
        mMonitors[id] = std::numeric_limits<float>::quiet_NaN();
}

Instance::~Instance() {
    if (mHandle) mDescriptor->cleanup(mHandle);
}

void Instance::connectLatency() {
    connect(hwlv2::LatencyPort(std::uint32_t(mControls.size())), &mLatency);
}

void Instance::connectControls() {
    std::uint32_t position = 0;
    const auto count = std::uint32_t(mControls.size());
    for (auto& [id, value] : mControls)
        connect(hwlv2::ControlPort(position++), &value);
    position = 0;
    for (auto& [id, value] : mMonitors)
        connect(hwlv2::MonitorPort(count, position++), &value);
}

void Instance::set(const Settings& s) {
    for (auto [id, v] : s)
        mControls.at(id) =
            mHasSwitch && id == hwlv2::kSwitchParameter ? hwlv2::EnabledFromSwitch(v) : v;
}

Stereo Instance::render(const Stereo& in, const std::vector<std::uint32_t>& blocks, bool inPlace) {
    Stereo out{std::vector<float>(in.frames(), -7.0f), std::vector<float>(in.frames(), -7.0f)};
    Stereo src = in;
    std::size_t at = 0, k = 0;
    while (at < in.frames()) {
        std::uint32_t n =
            std::uint32_t(std::min<std::size_t>(blocks[k++ % blocks.size()], in.frames() - at));
        float* l = inPlace ? src.left.data() + at : out.left.data() + at;
        float* r = inPlace ? src.right.data() + at : out.right.data() + at;
        connect(hwlv2::kInLeft, src.left.data() + at);
        connect(hwlv2::kInRight, src.right.data() + at);
        connect(hwlv2::kOutLeft, l);
        connect(hwlv2::kOutRight, r);
        mDescriptor->run(mHandle, n);
        at += n;
    }
    return inPlace ? src : out;
}

} // namespace hwlv2test
