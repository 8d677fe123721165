// The build's component bundle, registered once per test program (HW_COMPONENT_BUNDLE).
#pragma once
#include <AudioToolbox/AudioToolbox.h>
#include <gtest/gtest.h>

inline AudioComponent Component() {
    static AudioComponent c = [] {
        AudioComponent comp = nullptr;
        EXPECT_EQ(AudioComponentRegisterBundle(HW_COMPONENT_BUNDLE, &comp, nullptr), noErr);
        return comp;
    }();
    return c;
}
