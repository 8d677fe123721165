// The stereo effect's panel: its graph of the band, a field for each edge, sliders and fields
// for Strength, Centre Width and Smoothing, and the Output button, bound to one instance of
// hushwell Stereo through the parameter listener service.
#pragma once
#include "hushwell_PanelListener.h"
#include "hushwell_StereoParameterIds.h"
#include "stereoBandView.h"
#include <AppKit/AppKit.h>
#include <string>

// True for the value of Output that isolates the centre; the button is on for it.
bool HWStereoIsolates(float value);
// The Output button's title for a value of Output: the mode it is in.
std::string HWStereoOutputTitle(float value);

class hushwell_StereoView : public NSView {
public:
    explicit hushwell_StereoView(NSRect frame);
    ~hushwell_StereoView() override;

    void awakeFromNib() override;
    void setAU(AudioUnit inAU);
    void drawRect(NSRect rect) override;

    // Control actions: each hands its control to the binding table.
    void iaLowChanged(NSControl* sender) { controlChanged("iaLowChanged:", sender); }
    void iaHighChanged(NSControl* sender) { controlChanged("iaHighChanged:", sender); }
    void iaStrengthChanged(NSControl* sender) { controlChanged("iaStrengthChanged:", sender); }
    void iaCentreWidthChanged(NSControl* sender) {
        controlChanged("iaCentreWidthChanged:", sender);
    }
    void iaSmoothingChanged(NSControl* sender) { controlChanged("iaSmoothingChanged:", sender); }
    void iaOutputChanged(NSControl* sender) { controlChanged("iaOutputChanged:", sender); }

    // Outlets, connected by the interface resource.
    stereoBandView* graphView = nullptr;
    NSTextField* lowField = nullptr;
    NSTextField* highField = nullptr;
    NSSlider* strengthSlider = nullptr;
    NSTextField* strengthField = nullptr;
    NSSlider* centreWidthSlider = nullptr;
    NSTextField* centreWidthField = nullptr;
    NSSlider* smoothingSlider = nullptr;
    NSTextField* smoothingField = nullptr;
    NSButton* outputButton = nullptr;

    AudioUnit mAU = nullptr;

private:
    struct Binding;
    static const Binding kBindings[];

    void report(const char* operation, const char* call);
    // From a parameter to every control of its row and the graph.
    void parameterChanged(AudioUnitParameterID id, float value);
    // From a control to its parameter, then to the controls beside it.
    void controlChanged(const char* selector, NSControl* sender);
    void showInGraph(AudioUnitParameterID id, float value);
    void observeGraph();
    void graphChanged();
    void graphGesture(AudioUnitEventType type);

    hushwell_PanelListener mListener;
    // The graph's edges are written only once it holds the instance's values.
    bool mGraphHasLow = false, mGraphHasHigh = false;
    bool mObserving = false;
};
