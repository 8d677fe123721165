// The stereo panel: one binding table, the path from a parameter to its controls and the path
// from a control (or the graph) to its parameter, over the shared panel listener.
#include "hushwell_StereoView.h"
#include "hushwell_CocoaView.h" // the first panel's number texts
#include <cmath>
#include <string_view>

namespace {
// Joins the stereo panel's controls and graph to the parameters, with kBindings pairing each
// parameter with its controls and action. setAU starts the flow: it observes the graph and binds
// mListener, whose callbacks pass through parameterChanged to the controls and graph. In the other
// direction, controlChanged and graphChanged write the parameter first and update the neighbouring
// controls only if that succeeds. Two flags hold back graph edits until the graph has received
// both band edges.
constexpr const char* kSourceFile = "hushwell_StereoView.cpp";
} // namespace

// 0.49 gives false and 0.5 gives true; NaN compares false and so reads as Remove.
bool HWStereoIsolates(float value) {
    // As the signal path reads it: rounded to the nearer of the two.
    return value >= 0.5f;
}

std::string HWStereoOutputTitle(float value) {
    return HWStereoIsolates(value) ? "Output: Isolate" : "Output: Remove";
}

// One parameter's controls and the action they send.
struct hushwell_StereoView::Binding {
    AudioUnitParameterID id;
    // Pointers to members, not to controls, let one constant table serve every panel instance;
    // null means the parameter has no control of that kind.
    NSSlider* hushwell_StereoView::*slider;
    NSTextField* hushwell_StereoView::*field;
    NSButton* hushwell_StereoView::*button;
    const char* action;
};

namespace {
using S = hushwell_StereoView;
// Null covers both a row without such a control and an outlet that was not connected, so callers
// need a single test.
template <class Control> Control* outlet(const S& panel, Control* S::*member) {
    return member ? panel.*member : nullptr;
}
} // namespace

// Each action text must match the selector given to controlChanged, which stops at the first
// matching row.
constexpr hushwell_StereoView::Binding hushwell_StereoView::kBindings[] = {
    {kStereoParam_LowFrequency, nullptr, &S::lowField, nullptr, "iaLowChanged:"},
    {kStereoParam_HighFrequency, nullptr, &S::highField, nullptr, "iaHighChanged:"},
    {kStereoParam_Strength, &S::strengthSlider, &S::strengthField, nullptr, "iaStrengthChanged:"},
    {kStereoParam_CentreWidth, &S::centreWidthSlider, &S::centreWidthField, nullptr,
     "iaCentreWidthChanged:"},
    {kStereoParam_Smoothing, &S::smoothingSlider, &S::smoothingField, nullptr,
     "iaSmoothingChanged:"},
    {kStereoParam_Output, nullptr, nullptr, &S::outputButton, "iaOutputChanged:"},
};

// Both callbacks capture this, so the listener must not outlive the panel that holds it.
hushwell_StereoView::hushwell_StereoView(NSRect frame)
    : NSView(frame),
      mListener([this](AudioUnitParameterID id, float value) { parameterChanged(id, value); },
                [this](const char* operation, const char* call) { report(operation, call); }) {}

hushwell_StereoView::~hushwell_StereoView() {
    // Unbinding here, while the panel is still whole, matters because a failure is reported back
    // through it. The notification observers capture this as well and have to go too.
    mListener.unbind();
    NSNotificationCenter::defaultCenter().removeObserver(this);
}

void hushwell_StereoView::awakeFromNib() {
    // Integer texts truncate toward zero, so 99.9 reads as 99 while the parameter keeps its
    // fraction.
    for (const Binding& row : kBindings)
        if (NSTextField* field = outlet(*this, row.field)) field->setNumberTexts(HWIntegerTexts);
}

void hushwell_StereoView::report(const char* operation, const char* call) {
    std::string description = std::string("[hushwell_StereoView ") + operation + "] " + call;
    // The assertion handler may throw; catching everything here keeps a failed platform call from
    // unwinding through the listener or control action that reported it.
    try {
        NSAssertionHandler::currentHandler().handleFailureInMethod(
            std::string("-[hushwell_StereoView ") + operation + "]", this, kSourceFile, 0,
            description);
    } catch (const NSException& e) {
        NSLog("%s", e.reason().c_str());
    } catch (...) {
        NSLog("%s", description.c_str());
    }
}

void hushwell_StereoView::setAU(AudioUnit inAU) {
    mAU = inAU;
    // The graph may still show the previous instance's band, so its edits are ignored until both
    // new edges arrive.
    mGraphHasLow = mGraphHasHigh = false;
    observeGraph();
    mListener.bind(inAU, kStereoParameterCount);
}

void hushwell_StereoView::drawRect(NSRect rect) {
    NSColor::whiteColor().setFill();
    NSRectFill(rect);
    NSView::drawRect(rect);
}

// ---- from the parameters to the controls ----

void hushwell_StereoView::parameterChanged(AudioUnitParameterID id, float value) {
    for (const Binding& row : kBindings) {
        if (row.id != id) continue;
        if (NSTextField* field = outlet(*this, row.field)) field->setFloatValue(value);
        if (NSSlider* slider = outlet(*this, row.slider)) slider->setFloatValue(value);
        if (NSButton* button = outlet(*this, row.button)) {
            button->setState(HWStereoIsolates(value));
            button->setTitle(HWStereoOutputTitle(value));
        }
    }
    // The graph is not part of the binding table, so it is updated separately, once per change.
    showInGraph(id, value);
}

void hushwell_StereoView::showInGraph(AudioUnitParameterID id, float value) {
    if (!graphView) return;
    if (id == kStereoParam_LowFrequency) {
        graphView->setLowFrequency(value);
        // Raised only after the graph has the value; with no graph connected, both flags stay
        // false.
        mGraphHasLow = true;
    } else if (id == kStereoParam_HighFrequency) {
        graphView->setHighFrequency(value);
        mGraphHasHigh = true;
    } else if (id == kStereoParam_Strength) {
        graphView->setStrength(value);
    }
}

// ---- from the controls to the parameters ----

void hushwell_StereoView::controlChanged(const char* selector, NSControl* sender) {
    for (const Binding& row : kBindings) {
        // The string_view makes this a comparison of characters, not of pointers.
        if (std::string_view(row.action) != selector) continue;
        float value = sender->floatValue();
        // After a failed write the other controls and the graph keep showing the earlier value.
        if (!mListener.set(row.id, value, selector)) return;
        // The controls beside the sender follow now; the listener's callback confirms them.
        if (NSTextField* field = outlet(*this, row.field); field && field != sender)
            field->setFloatValue(value);
        if (NSSlider* slider = outlet(*this, row.slider); slider && slider != sender)
            slider->setFloatValue(value);
        // Only the title is set: the button is the sole control in its row, so it is the sender
        // and already has its new state.
        if (NSButton* button = outlet(*this, row.button))
            button->setTitle(HWStereoOutputTitle(value));
        showInGraph(row.id, value);
        return;
    }
}

// ---- the graph ----

void hushwell_StereoView::observeGraph() {
    auto& centre = NSNotificationCenter::defaultCenter();
    // Without this, a second setAU would leave two sets of observers and each graph edit would be
    // written twice.
    if (mObserving) centre.removeObserver(this);
    mObserving = false;
    if (!graphView) return;
    // Passing graphView as the object limits delivery to this panel's own graph, so another open
    // panel's edits do not arrive here.
    centre.addObserver(
        this, [this](const NSNotification&) { graphChanged(); },
        kStereoGraphDataChangedNotification, graphView);
    centre.addObserver(
        this,
        [this](const NSNotification&) { graphGesture(kAUEventType_BeginParameterChangeGesture); },
        kStereoGraphBeginGestureNotification, graphView);
    centre.addObserver(
        this,
        [this](const NSNotification&) { graphGesture(kAUEventType_EndParameterChangeGesture); },
        kStereoGraphEndGestureNotification, graphView);
    mObserving = true;
}

void hushwell_StereoView::graphGesture(AudioUnitEventType type) {
    // A drag that moves both edges announces two gestures, one per parameter. graphView needs no
    // null test because the observers are added only when it exists.
    if (graphView->movesLow()) mListener.announceGesture(type, kStereoParam_LowFrequency);
    if (graphView->movesHigh()) mListener.announceGesture(type, kStereoParam_HighFrequency);
}

void hushwell_StereoView::graphChanged() {
    // Until the graph holds the instance's band it would write its zeros over it.
    if (!mGraphHasLow || !mGraphHasHigh) return;
    // Both edges are read before the first write, so nothing that write sets off can alter the
    // second value.
    const struct {
        bool moves;
        AudioUnitParameterID id;
        float value;
        NSTextField* field;
    } edges[] = {
        {graphView->movesLow(), kStereoParam_LowFrequency, graphView->getLowFrequency(), lowField},
        {graphView->movesHigh(), kStereoParam_HighFrequency, graphView->getHighFrequency(),
         highField},
    };
    for (const auto& edge : edges) {
        if (!edge.moves) continue;
        // The low edge goes first; if its write fails, the high edge is not attempted and neither
        // field changes. Moving a band from 200-400 to 300-500 writes 300, then 500.
        if (!mListener.set(edge.id, edge.value, "handleGraphDataChanged:")) return;
        if (edge.field) edge.field->setFloatValue(edge.value);
    }
}
