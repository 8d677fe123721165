// What the drawing layer did, for tests: a recording context current for a scope, and the
// system log's lines caught for a scope.
#pragma once
#include <AppKit/HWRecordingContext.h>
#include <AppKit/NSGraphics.h>
#include <AppKit/NSLog.h>
#include <memory>
#include <string>
#include <vector>

namespace hwtest {

// A recording that also counts the pictures drawn into while it is current: a picture's
// drawing goes to a context that this one makes for it.
struct PictureCountingContext : HWRecordingContext {
    int picturesDrawnInto = 0;
    std::unique_ptr<NSGraphicsContext> contextForImage(NSImage& image) override {
        ++picturesDrawnInto;
        return HWRecordingContext::contextForImage(image);
    }
};

struct CurrentRecording {
    PictureCountingContext context;
    CurrentRecording() { NSGraphicsContext::pushCurrentContext(&context); }
    ~CurrentRecording() { NSGraphicsContext::restoreCurrentContext(); }
    CurrentRecording(const CurrentRecording&) = delete;
    CurrentRecording& operator=(const CurrentRecording&) = delete;
    const std::vector<HWDrawOp>& ops() const { return context.ops(); }
    int picturesDrawnInto() const { return context.picturesDrawnInto; }
};

struct CapturedLog {
    std::vector<std::string> lines;
    NSLogSink previous;
    CapturedLog() {
        previous = NSLogSetSink([this](const std::string& line) { lines.push_back(line); });
    }
    ~CapturedLog() { NSLogSetSink(previous); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    // Lines that start with prefix.
    std::vector<std::string> starting(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
        return out;
    }
    bool contains(const std::string& line) const {
        for (const auto& l : lines)
            if (l == line) return true;
        return false;
    }
};

} // namespace hwtest
