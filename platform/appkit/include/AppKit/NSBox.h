// A titled group box: a frame with its title across the top; its subviews lie inside.
#pragma once
#include "AppKit/NSView.h"
#include <string>

class NSBox : public NSView {
public:
    explicit NSBox(NSRect frame) : NSView(frame) {}
    const std::string& title() const { return mTitle; }
    void setTitle(const std::string& title);
    // A transparent box draws nothing of its own.
    bool isTransparent() const { return mTransparent; }
    void setTransparent(bool t);
    void drawRect(NSRect dirtyRect) override;

private:
    std::string mTitle;
    bool mTransparent = false;
};
