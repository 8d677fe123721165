// The panel tests' helpers.
#include "panel_test_support.h"
#include "session/ParameterEvents.h"
#include <charconv>
#include <gtest/gtest.h>

namespace {
// The run loop's clock belongs to the tests: deliveries happen when a test moves it.
struct ManualClock : ::testing::Environment {
    void SetUp() override { HWClockSetManual(1000.0); }
    void TearDown() override { HWClockUseSystem(); }
};
// Registered during static initialisation, before the tests run. GoogleTest takes ownership, so
// nothing here deletes it.
auto* const sClock = ::testing::AddGlobalTestEnvironment(new ManualClock);

// Gives the shortest text that reads back as the same float: 2500.7f becomes "2500.7", where
// std::to_string would give "2500.699951". to_chars writes no terminator, so the string ends at
// r.ptr.
std::string Shortest(float v) {
    char text[32];
    auto r = std::to_chars(text, text + sizeof text, v);
    return std::string(text, r.ptr);
}
} // namespace

NSBundle* PanelBundleAt(const std::string& folder) {
    std::string error;
    NSBundle* bundle = NSBundle::bundleWithPath(folder, &error);
    EXPECT_NE(bundle, nullptr) << error;
    if (bundle && !bundle->isLoaded()) {
        EXPECT_TRUE(NSBundleLoadWithRegistrarForTesting(*bundle, HWRegisterBundleClasses, &error))
            << error;
    }
    return bundle;
}

NSBundle* PanelBundle() {
    // Opened and loaded on the first call only; a null result is kept as well.
    static NSBundle* bundle = PanelBundleAt(HW_PANEL_BUNDLE);
    return bundle;
}

void Deliver(CFStringRef mode) {
    // The manual clock has to move first, or the queued notifications would not be due in the
    // single pass, which does not wait.
    HWClockAdvance(0.11);
    CFRunLoopRunInMode(mode, 0, false);
}

// ASSERT cannot be used in a constructor, so a failed step is recorded with EXPECT and leaves
// panel null.
PanelHost::PanelHost(NSBundle* bundle) {
    Class factoryClass = bundle ? bundle->classNamed("hushwell_CocoaViewFactory") : nullptr;
    EXPECT_NE(factoryClass, nullptr);
    if (!factoryClass) return;
    std::unique_ptr<NSObject> factory = factoryClass->alloc();
    auto* f = dynamic_cast<hushwell_CocoaViewFactory*>(factory.get());
    EXPECT_NE(f, nullptr);
    if (!f) return;
    std::unique_ptr<NSView> view = f->uiViewForAudioUnit(unit, NSMakeSize(100, 100));
    // A plain pointer taken before the move; the window owns the panel from then on.
    panel = dynamic_cast<hushwell_CocoaView*>(view.get());
    EXPECT_NE(panel, nullptr);
    window.setContentView(std::move(view));
}

PanelHost::~PanelHost() {
    // The panel goes before the instance, as a host lets them go.
    window.takeContentView().reset();
}

// The panel's coordinates stand for the window's, which relies on the panel being the window's
// content view.
NSPoint PanelHost::inWindow(const NSView* view, NSPoint p) const {
    return panel->convertPoint(p, view);
}

NSPoint PanelHost::centreOf(const NSView* view) const {
    NSRect b = view->bounds();
    return inWindow(view, NSMakePoint(b.size.width / 2, b.size.height / 2));
}

void PanelHost::press(NSPoint p) {
    window.sendEvent(NSEvent::mouseEventWithType(NSEventType::LeftMouseDown, p));
}
void PanelHost::drag(NSPoint p) {
    window.sendEvent(NSEvent::mouseEventWithType(NSEventType::LeftMouseDragged, p));
}
void PanelHost::release(NSPoint p) {
    window.sendEvent(NSEvent::mouseEventWithType(NSEventType::LeftMouseUp, p));
}

void PanelHost::click(const NSView* view) {
    NSPoint c = centreOf(view);
    press(c);
    release(c);
}

// The click comes first so that the field receives the keys. One event goes out per byte, so text
// has to be ASCII.
void PanelHost::type(NSTextField* field, const std::string& text, const std::string& end) {
    click(field);
    for (char c : text)
        window.sendEvent(NSEvent::keyEventWithType(NSEventType::KeyDown, std::string(1, c)));
    window.sendEvent(NSEvent::keyEventWithType(NSEventType::KeyDown, end));
}

void DrawOnce(NSView& view) {
    CurrentRecording recording;
    view.display();
}

namespace {
// self is the heard vector handed over at creation. Event types other than these three add
// nothing.
void Heard(void* self, void*, const AudioUnitEvent* e, UInt64, AudioUnitParameterValue v) {
    auto& heard = *static_cast<std::vector<std::string>*>(self);
    std::string id = std::to_string(e->mArgument.mParameter.mParameterID);
    if (e->mEventType == kAUEventType_ParameterValueChange)
        heard.push_back(id + "=" + Shortest(v));
    else if (e->mEventType == kAUEventType_BeginParameterChangeGesture)
        heard.push_back("begin " + id);
    else if (e->mEventType == kAUEventType_EndParameterChangeGesture)
        heard.push_back("end " + id);
}
} // namespace

HostListener::HostListener(AudioUnit unit, AudioUnitParameterID count) {
    // The listener keeps a pointer to heard, so a copied object would not be the one written to.
    // Zero interval and granularity keep successive values from being merged.
    EXPECT_EQ(AUEventListenerCreate(Heard, &heard, CFRunLoopGetCurrent(), kCFRunLoopDefaultMode,
                                    0.0f, 0.0f, &mListener),
              noErr);
    for (AudioUnitParameterID id = 0; id < count; ++id)
        EXPECT_EQ(hwsession::AddParameterEvents(mListener, unit, id), noErr) << id;
}

HostListener::~HostListener() {
    AUListenerDispose(mListener);
}

std::vector<std::string> HostListener::gestures() const {
    std::vector<std::string> out;
    // rfind with position 0 matches a prefix only, so "begin 7" is kept and "7=2500.7" is dropped.
    for (const auto& h : heard)
        if (h.rfind("begin ", 0) == 0 || h.rfind("end ", 0) == 0) out.push_back(h);
    return out;
}
