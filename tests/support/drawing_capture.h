// What the drawing layer did, for tests: a recording context current for a scope, and the
// system log's lines caught for a scope.
#pragma once
#include <AppKit/HWRecordingContext.h>
#include <AppKit/NSGraphics.h>
#include <AppKit/NSLog.h>
#include <string>
#include <vector>

namespace hwtest {

struct CurrentRecording {
    HWRecordingContext context;
    CurrentRecording() { NSGraphicsContext::pushCurrentContext(&context); }
    ~CurrentRecording() { NSGraphicsContext::restoreCurrentContext(); }
    CurrentRecording(const CurrentRecording&) = delete;
    CurrentRecording& operator=(const CurrentRecording&) = delete;
    const std::vector<HWDrawOp>& ops() const { return context.ops(); }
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
};

} // namespace hwtest
