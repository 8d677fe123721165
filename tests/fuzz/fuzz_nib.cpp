// libFuzzer entry: every input is an interface resource, loaded with and without a top-level
// list against a small class table with plain and owning outlets, actions and a view whose
// awakeFromNib raises; a load that succeeds is then worked (actions sent, the trees drawn,
// each panel awoken once) and torn down, and one that fails must leave the owner and the list
// empty.
#include <AppKit/AppKit.h>
#include <AppKit/HWRecordingContext.h>
#include <stdexcept>
#include <string>

namespace {
struct FuzzPanel : NSView {
    using NSView::NSView;
    void changed(NSControl* sender) { last = sender ? sender->floatValue() : 0; }
    void awakeFromNib() override { ++awoke; }
    NSSlider* slider = nullptr;
    NSTextField* field = nullptr;
    NSView* any = nullptr;
    std::unique_ptr<NSView> spare;
    float last = 0;
    int awoke = 0;
};

struct FuzzOwner : NSObject {
    std::unique_ptr<FuzzPanel> view;
    NSButton* button = nullptr;
};

// Makes the load roll back after everything is connected.
struct FuzzGrumpy : NSView {
    using NSView::NSView;
    void awakeFromNib() override { throw std::runtime_error("grumpy"); }
};

const HWClassTable& Table() {
    static HWClassTable* t = [] {
        auto* table = new HWClassTable(nullptr);
        table->addClass<FuzzOwner>("FuzzOwner", "NSObject")
            .outlet("view", &FuzzOwner::view)
            .outlet("button", &FuzzOwner::button);
        table->addClass<FuzzPanel>("FuzzPanel", "NSView")
            .outlet("slider", &FuzzPanel::slider)
            .outlet("field", &FuzzPanel::field)
            .outlet("any", &FuzzPanel::any)
            .outlet("spare", &FuzzPanel::spare)
            .action("changed:", &FuzzPanel::changed);
        table->addClass<FuzzGrumpy>("FuzzGrumpy", "NSView");
        return table;
    }();
    return *t;
}

void Exercise(NSObject* o);

void Work(NSView* v) {
    if (auto* c = dynamic_cast<NSControl*>(v)) c->sendAction(c->action(), c->target());
    if (auto* p = dynamic_cast<FuzzPanel*>(v)) {
        if (p->awoke != 1) __builtin_trap();
        if (p->spare) Exercise(p->spare.get());
    }
    for (const auto& sub : v->subviews())
        Work(sub.get());
}

// Every object a load handed over, with the views that owners and panels hold through their
// owning outlets, which no superview reaches.
void Exercise(NSObject* o) {
    if (auto* owner = dynamic_cast<FuzzOwner*>(o)) {
        if (owner->view) Exercise(owner->view.get());
    } else if (auto* v = dynamic_cast<NSView*>(o)) {
        Work(v);
        v->display();
    }
}

// One load of text, with or without a top-level list; the owner and objects go at the end.
void Load(const std::string& text, bool list) {
    std::unique_ptr<NSObject> owner = Table().classNamed("FuzzOwner")->alloc();
    auto* o = static_cast<FuzzOwner*>(owner.get());
    std::vector<std::unique_ptr<NSObject>> top;
    std::string why;
    if (!HWNibLoad(text, Table(), nullptr, owner.get(), list ? &top : nullptr, &why)) {
        if (why.empty() || o->view || o->button || !top.empty()) __builtin_trap();
        return;
    }
    HWRecordingContext rec;
    NSGraphicsContext::pushCurrentContext(&rec);
    Exercise(o);
    for (auto& t : top)
        Exercise(t.get());
    NSGraphicsContext::restoreCurrentContext();
}
} // namespace

// Both ways for every input: a fault of one way must not wait for a mutation that finds it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    Load(text, false);
    Load(text, true);
    return 0;
}
