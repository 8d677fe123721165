// libFuzzer entry: every input is an interface resource, loaded against a small class table
// with plain and owning outlets and actions; a load that succeeds is then worked (actions
// sent, the tree drawn) and torn down.
#include <AppKit/AppKit.h>
#include <AppKit/HWRecordingContext.h>
#include <functional>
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
        return table;
    }();
    return *t;
}

void Work(NSView* v) {
    if (auto* c = dynamic_cast<NSControl*>(v)) c->sendAction(c->action(), c->target());
    for (const auto& sub : v->subviews())
        Work(sub.get());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<NSObject> owner = Table().classNamed("FuzzOwner")->alloc();
    std::vector<std::unique_ptr<NSObject>> top;
    std::string text(reinterpret_cast<const char*>(data), size), why;
    // Half the inputs ask for the top-level list, half must own every top-level object.
    bool list = size % 2;
    if (!HWNibLoad(text, Table(), nullptr, owner.get(), list ? &top : nullptr, &why)) {
        if (why.empty()) __builtin_trap();
        return 0;
    }
    HWRecordingContext rec;
    NSGraphicsContext::pushCurrentContext(&rec);
    auto* o = static_cast<FuzzOwner*>(owner.get());
    if (o->view) {
        Work(o->view.get());
        o->view->display();
    }
    for (auto& t : top)
        if (auto* v = dynamic_cast<NSView*>(t.get())) {
            Work(v);
            v->display();
        }
    NSGraphicsContext::restoreCurrentContext();
    return 0;
}
