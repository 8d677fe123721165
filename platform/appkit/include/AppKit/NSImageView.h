// A view showing a picture, scaled down to fit if it must and centred, never enlarged.
#pragma once
#include "AppKit/NSImage.h"
#include "AppKit/NSView.h"
#include <memory>

class NSImageView : public NSView {
public:
    explicit NSImageView(NSRect frame) : NSView(frame) {}
    ~NSImageView() override;
    NSImage* image() const { return mImage.get(); }
    void setImage(std::unique_ptr<NSImage> image);
    // Where the picture lands in the view.
    NSRect imageRect() const;
    void drawRect(NSRect dirtyRect) override;

private:
    std::unique_ptr<NSImage> mImage;
};
