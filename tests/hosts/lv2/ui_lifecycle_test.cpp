// The editor UI loaded, used and unloaded twice in one process, as hosts that reopen a
// plug-in's window do, without a window (no parent, not shown), so no display is needed:
// nothing of the first load may be left for the run loop to call, and values the host
// sends the UI are not sent back to it.
#include "PortLayout.h"
#include "lv2_harness.h"

#include <CoreFoundation/CFRunLoop.h>
#include <gtest/gtest.h>
#include <lv2/ui/ui.h>

#include <dlfcn.h>

#include <vector>

namespace {

struct Written {
    std::vector<std::pair<uint32_t, float>> values;
    static void Write(LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t format,
                      const void* buffer) {
        if (format == 0 && size == sizeof(float))
            static_cast<Written*>(c)->values.push_back({port, *static_cast<const float*>(buffer)});
    }
};

void Spin() {
    for (int i = 0; i < 5; ++i)
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.02, false);
}

} // namespace

TEST(Lv2Ui, LoadsUsesAndUnloadsTwiceAndSendsNoHostValueBack) {
    const std::string so = hwlv2test::BundlePath() + "hushwell_lv2_ui.so";
    for (int round = 0; round < 2; ++round) {
        void* lib = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        auto entry =
            reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)>(dlsym(lib, "lv2ui_descriptor"));
        ASSERT_NE(entry, nullptr);
        const LV2UI_Descriptor* d = entry(0);
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d->URI, hwlv2::kUiURI);
        // One UI per plug-in, in the plug-ins' order.
        ASSERT_NE(entry(1), nullptr);
        EXPECT_STREQ(entry(1)->URI, hwlv2::kStereoUiURI);
        EXPECT_EQ(entry(2), nullptr);
        auto* idle =
            static_cast<const LV2UI_Idle_Interface*>(d->extension_data(LV2_UI__idleInterface));
        ASSERT_NE(idle, nullptr);

        Written written;
        LV2UI_Widget widget = reinterpret_cast<LV2UI_Widget>(1);
        const LV2_Feature* none[] = {nullptr};
        LV2UI_Handle ui = d->instantiate(d, hwlv2::kPluginURI, hwlv2test::BundlePath().c_str(),
                                         &Written::Write, &written, &widget, none);
        ASSERT_NE(ui, nullptr) << "round " << round;
        EXPECT_EQ(widget, nullptr); // no parent: no window until shown
        const float target = 2500, off = 0, nan = std::numeric_limits<float>::quiet_NaN();
        d->port_event(ui, hwlv2::ControlPort(7), sizeof target, 0, &target);
        d->port_event(ui, hwlv2::ControlPort(0), sizeof off, 0, &off);
        d->port_event(ui, hwlv2::ControlPort(1), sizeof nan, 0, &nan); // refused by the mirror
        d->port_event(ui, 999, sizeof target, 0, &target);             // no such port
        d->port_event(ui, hwlv2::ControlPort(2), 2, 0, &target);       // not a float
        Spin();
        EXPECT_EQ(idle->idle(ui), 0);
        for (auto [port, v] : written.values)
            ADD_FAILURE() << "sent back: port " << port << " = " << v;
        d->cleanup(ui);
        Spin(); // with the UI gone, its listener's deliveries must be gone too
        EXPECT_EQ(dlclose(lib), 0);
        Spin();
    }
}

// A descriptor instantiates only its own plug-in's UI: another's URI gives none.
TEST(Lv2Ui, EachDescriptorIsItsPluginsAndNoOther) {
    const std::string so = hwlv2test::BundlePath() + "hushwell_lv2_ui.so";
    void* lib = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr);
    auto entry =
        reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)>(dlsym(lib, "lv2ui_descriptor"));
    const LV2UI_Descriptor* stereo = entry(1);
    ASSERT_NE(stereo, nullptr);
    Written written;
    LV2UI_Widget widget = nullptr;
    const LV2_Feature* none[] = {nullptr};
    LV2UI_Handle ui =
        stereo->instantiate(stereo, hwlv2::kStereoPluginURI, hwlv2test::BundlePath().c_str(),
                            &Written::Write, &written, &widget, none);
    ASSERT_NE(ui, nullptr);
    // A host's 0 Hz for Low Frequency is a frequency, not the first plug-in's switch.
    const float zero = 0;
    stereo->port_event(ui, hwlv2::ControlPort(0), sizeof zero, 0, &zero);
    Spin();
    EXPECT_TRUE(written.values.empty());
    stereo->cleanup(ui);
    LV2UI_Descriptor forged = *stereo;
    forged.URI = "urn:tarvo:hushwell-other#ui";
    EXPECT_EQ(forged.instantiate(&forged, hwlv2::kStereoPluginURI, hwlv2test::BundlePath().c_str(),
                                 &Written::Write, &written, &widget, none),
              nullptr);
    Spin();
    dlclose(lib);
}

TEST(Lv2Ui, ABundleWithoutTheComponentGivesNoUi) {
    const std::string so = hwlv2test::BundlePath() + "hushwell_lv2_ui.so";
    void* lib = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr);
    auto entry =
        reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)>(dlsym(lib, "lv2ui_descriptor"));
    const LV2UI_Descriptor* d = entry(0);
    Written written;
    LV2UI_Widget widget = nullptr;
    const LV2_Feature* none[] = {nullptr};
    EXPECT_EQ(d->instantiate(d, hwlv2::kPluginURI, "/nonexistent/", &Written::Write, &written,
                             &widget, none),
              nullptr);
    dlclose(lib);
}
