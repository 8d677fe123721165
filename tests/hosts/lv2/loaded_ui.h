// hushwell.lv2's UI library loaded as a host loads it (dlopen, lv2ui_descriptor, its idle and
// show interfaces), one UI instantiated from it, and the host's idle calls that pump it.
#pragma once
#include "lv2_harness.h"

#include <lv2/ui/ui.h>

#include <dlfcn.h>

#include <chrono>
#include <functional>
#include <thread>

namespace hwlv2test {

struct LoadedUi {
    void* lib = nullptr;
    const LV2UI_Descriptor* d = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    const LV2UI_Show_Interface* show = nullptr;
    LV2UI_Handle ui = nullptr; // the test instantiates it; cleaned up here
    // False when the library, its descriptor (of that index: one per plug-in) or the idle
    // interface cannot be had.
    bool load(uint32_t index = 0) {
        lib = dlopen((BundlePath() + "hushwell_lv2_ui.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib) return false;
        auto entry =
            reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)>(dlsym(lib, "lv2ui_descriptor"));
        d = entry ? entry(index) : nullptr;
        if (!d) return false;
        idle = static_cast<const LV2UI_Idle_Interface*>(d->extension_data(LV2_UI__idleInterface));
        show = static_cast<const LV2UI_Show_Interface*>(d->extension_data(LV2_UI__showInterface));
        return idle != nullptr;
    }
    ~LoadedUi() {
        if (ui) d->cleanup(ui);
        if (lib) dlclose(lib);
    }
    // Idle calls every 10 ms until done holds; false when the time ran out first.
    bool pumpUntil(const std::function<bool()>& done,
                   std::chrono::seconds within = std::chrono::seconds(60)) {
        auto end = std::chrono::steady_clock::now() + within;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            idle->idle(ui);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
};

} // namespace hwlv2test
