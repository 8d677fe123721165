// Helpers for the panel tests: the editor bundle with the panel's code linked into the test,
// an instance with a panel in a headless window, a run loop on a clock the test moves, the
// log, and pointer and key events aimed at the panel's controls.
#pragma once
#include "drawing_capture.h"
#include "host.h"
#include "hushwell_CocoaView.h"
#include "hushwell_CocoaViewFactory.h"
#include <AppKit/HWRecordingContext.h>
#include <AppKit/HWAppKitTesting.h>
#include <AudioToolbox/HWAudioToolboxTesting.h>
#include <CoreFoundation/HWCoreFoundationTesting.h>
#include <AppKit/NSWindow.h>
#include <string>
#include <vector>

extern "C" void HWRegisterBundleClasses(HWClassTable* table);

// The editor bundle of the build, its classes taken from this test's own copy of the code.
NSBundle* PanelBundle();
// A bundle of the same code in another folder (a fixture with its own Info).
NSBundle* PanelBundleAt(const std::string& folder);

using hwtest::CapturedLog;
using hwtest::CurrentRecording;

// Every queued listener delivery made: the clock moves past the notification interval and
// the run loop makes one pass in mode.
void Deliver(CFStringRef mode = kCFRunLoopDefaultMode);

// A panel from the factory, bound to an instance of its own, as content of a window.
struct PanelHost {
    Unit unit;
    NSWindow window;
    hushwell_CocoaView* panel = nullptr;
    explicit PanelHost(NSBundle* bundle = PanelBundle());
    ~PanelHost();

    // The centre of view, in window coordinates.
    NSPoint centreOf(const NSView* view) const;
    NSPoint inWindow(const NSView* view, NSPoint p) const;
    void press(NSPoint p);
    void drag(NSPoint p);
    void release(NSPoint p);
    void click(const NSView* view);
    // Clicks the field, types text and ends with the given key (Enter unless told).
    void type(NSTextField* field, const std::string& text, const std::string& end = "\r");
};

// Draws view once into a recording, as a redraw would: the graph's hit rectangles follow.
void DrawOnce(NSView& view);

// What a host's own listener hears of one instance: values and gestures, in arrival order,
// as "7=2500.7", "begin 7", "end 7".
class HostListener {
public:
    // Of parameters 0 to count - 1 (the first effect's nine unless told).
    explicit HostListener(AudioUnit unit, AudioUnitParameterID count = 9);
    ~HostListener();
    HostListener(const HostListener&) = delete;
    HostListener& operator=(const HostListener&) = delete;
    std::vector<std::string> heard;
    std::vector<std::string> gestures() const;

private:
    AUEventListenerRef mListener = nullptr;
};
