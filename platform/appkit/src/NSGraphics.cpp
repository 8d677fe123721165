// The current drawing context and the functions that draw with whatever context is current.
#include "AppKit/NSBezierPath.h"
#include "AppKit/NSGraphics.h"
#include <vector>

namespace {
// Per thread, so that two threads drawing headless pictures never see each other's context.
std::vector<NSGraphicsContext*>& contextStack() {
    // The stack holds bare pointers and deletes nothing, so whoever pushes a context must keep it
    // alive until it is popped.
    thread_local std::vector<NSGraphicsContext*> stack;
    return stack;
}
} // namespace

NSGraphicsContext::~NSGraphicsContext() = default;

// Null when nothing is pushed on this thread; the drawing functions below then do nothing.
NSGraphicsContext* NSGraphicsContext::currentContext() {
    auto& s = contextStack();
    return s.empty() ? nullptr : s.back();
}

void NSGraphicsContext::pushCurrentContext(NSGraphicsContext* ctx) {
    contextStack().push_back(ctx);
}

// Pops the newest entry whichever context that is, so pushes and pops must nest. An empty stack is
// left alone.
void NSGraphicsContext::restoreCurrentContext() {
    auto& s = contextStack();
    if (!s.empty()) s.pop_back();
}

// Colours are stored in the current context and are not carried over to one pushed later.
void NSColor::set() const {
    if (auto* c = NSGraphicsContext::currentContext()) c->fillColor = c->strokeColor = *this;
}
void NSColor::setFill() const {
    if (auto* c = NSGraphicsContext::currentContext()) c->fillColor = *this;
}
void NSColor::setStroke() const {
    if (auto* c = NSGraphicsContext::currentContext()) c->strokeColor = *this;
}

// Copy replaces what lies beneath, even where the fill colour is translucent.
void NSRectFill(NSRect r) {
    NSRectFillUsingOperation(r, NSCompositingOperationCopy);
}

void NSRectFillUsingOperation(NSRect r, NSCompositingOperation op) {
    auto* c = NSGraphicsContext::currentContext();
    if (c && !NSIsEmptyRect(r)) c->fillRect(r, op);
}

void NSFrameRect(NSRect r) {
    auto* c = NSGraphicsContext::currentContext();
    if (c && !NSIsEmptyRect(r)) c->frameRect(r);
}

void NSBezierPath::fill() const {
    if (auto* c = NSGraphicsContext::currentContext()) c->fillPath(*this);
}

// The path's own line width is passed along with it.
void NSBezierPath::stroke() const {
    if (auto* c = NSGraphicsContext::currentContext()) c->strokePath(*this, lineWidth());
}
