// Off-screen pictures: drawn into with lockFocus, read from PNG files, composited into views.
#pragma once
#include "AppKit/NSGraphics.h"
#include <memory>
#include <string>

struct NSImageBacking;

class NSImage {
public:
    // A fully transparent picture of the given size (initWithSize:).
    explicit NSImage(NSSize size);
    ~NSImage();
    NSImage(const NSImage&) = delete;
    NSImage& operator=(const NSImage&) = delete;

    // The picture in a PNG file (initWithContentsOfFile:), or null when it cannot be read.
    static std::unique_ptr<NSImage> initWithContentsOfFile(const std::string& path);

    NSSize size() const { return mSize; }
    // The file the picture came from, empty for one made in memory.
    const std::string& sourcePath() const { return mSourcePath; }

    // Directs drawing into the picture until unlockFocus, with a context of the same backend as
    // the current one (Cairo pixels when none is current).
    void lockFocus();
    void unlockFocus();
    bool isFocused() const { return mFocus != nullptr; }

    // Draws the part fromRect of the picture (its own coordinates; the zero rectangle means the
    // whole picture) into inRect of the current context.
    void drawInRect(NSRect inRect, NSRect fromRect, NSCompositingOperation op,
                    double fraction) const;

    NSImageBacking& backing() const { return *mBacking; }

private:
    NSSize mSize;
    std::string mSourcePath;
    std::unique_ptr<NSImageBacking> mBacking;
    std::unique_ptr<NSGraphicsContext> mFocus;
};
