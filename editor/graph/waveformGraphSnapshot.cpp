// Headless picture of the graph: drives the view as the panel does and writes a PNG.
#include "waveformGraphSnapshot.h"
#include "stereoBandView.h"
#include "waveformControlView.h"
#include <AppKit/HWCairoContext.h>
#include <cmath>
#include <initializer_list>
#include <memory>

namespace {
// The panel's own drawing: its white background behind the graph.
class PanelBackdrop : public NSView {
public:
    using NSView::NSView;
    void drawRect(NSRect rect) override {
        NSColor::whiteColor().set();
        NSRectFill(rect);
    }
};

struct CurrentContext {
    explicit CurrentContext(NSGraphicsContext* c) { NSGraphicsContext::pushCurrentContext(c); }
    ~CurrentContext() { NSGraphicsContext::restoreCurrentContext(); }
};

// True, with error saying why, for a size the graphs are not drawn at.
bool SizeRefused(int width, int height, std::string& error) {
    if (width >= kGraphPictureMinWidth && height >= kGraphPictureMinHeight &&
        width <= kGraphPictureMaxSide && height <= kGraphPictureMaxSide)
        return false;
    error = "graph size " + std::to_string(width) + "x" + std::to_string(height) +
            " is out of range (" + GraphPictureSizeSpan() + ")";
    return true;
}

bool ValuesRefused(std::initializer_list<float> values, std::string& error) {
    for (float v : values)
        if (!std::isfinite(v)) {
            error = "graph values must be finite numbers";
            return true;
        }
    return false;
}

// A picture of a size SizeRefused passes, drawn by `draw` over the panel's background; null,
// with error saying why, when it cannot be made.
template <class Draw>
std::unique_ptr<HWCairoContext> DrawPicture(int width, int height, std::string& error, Draw draw) {
    auto context = std::make_unique<HWCairoContext>(width, height);
    if (!context->ok()) {
        error = "cannot make a drawing surface of " + std::to_string(width) + "x" +
                std::to_string(height);
        return nullptr;
    }
    try {
        CurrentContext current(context.get());
        PanelBackdrop panel(NSMakeRect(0, 0, width, height));
        draw(panel);
        panel.display();
    } catch (const NSException& e) {
        error = "drawing the graph failed: " + e.reason();
        return nullptr;
    } catch (const std::bad_alloc&) {
        error = "drawing the graph failed: out of memory";
        return nullptr;
    }
    return context;
}

// The graph drawn into a context of its own; null, with error saying why, when it cannot be.
std::unique_ptr<HWCairoContext> DrawGraph(int width, int height, float targetHz, float widthHz,
                                          float intensityPercent, std::string& error) {
    if (SizeRefused(width, height, error) ||
        ValuesRefused({targetHz, widthHz, intensityPercent}, error))
        return nullptr;
    return DrawPicture(width, height, error, [&](NSView& panel) {
        auto* graph = static_cast<waveformControlView*>(panel.addSubview(
            std::make_unique<waveformControlView>(NSMakeRect(0, 0, width, height))));
        graph->setClipsBandToPlot(true);
        // The order in which the panel's parameter callbacks push the three values.
        graph->setIntensity(intensityPercent);
        graph->setPreset(true);
        graph->setFreq(targetHz);
        graph->setPreset(true);
        graph->setWidth(widthHz);
        graph->setPreset(true);
    });
}

std::unique_ptr<HWCairoContext> DrawStereoGraph(int width, int height, float lowHz, float highHz,
                                                float strengthPercent, std::string& error) {
    if (SizeRefused(width, height, error) || ValuesRefused({lowHz, highHz, strengthPercent}, error))
        return nullptr;
    return DrawPicture(width, height, error, [&](NSView& panel) {
        auto* graph = static_cast<stereoBandView*>(
            panel.addSubview(std::make_unique<stereoBandView>(NSMakeRect(0, 0, width, height))));
        graph->setLowFrequency(lowHz);
        graph->setHighFrequency(highHz);
        graph->setStrength(strengthPercent);
    });
}
} // namespace

bool WriteGraphPNG(const std::string& path, int width, int height, float targetHz, float widthHz,
                   float intensityPercent, std::string& error) {
    std::unique_ptr<HWCairoContext> context =
        DrawGraph(width, height, targetHz, widthHz, intensityPercent, error);
    return context && context->writePNG(path, error);
}

bool WriteGraphPNG(const GraphPNGWriter& write, int width, int height, float targetHz,
                   float widthHz, float intensityPercent, std::string& error) {
    std::unique_ptr<HWCairoContext> context =
        DrawGraph(width, height, targetHz, widthHz, intensityPercent, error);
    return context && context->writePNG(write, error);
}

bool WriteStereoGraphPNG(const GraphPNGWriter& write, int width, int height, float lowHz,
                         float highHz, float strengthPercent, std::string& error) {
    std::unique_ptr<HWCairoContext> context =
        DrawStereoGraph(width, height, lowHz, highHz, strengthPercent, error);
    return context && context->writePNG(write, error);
}
