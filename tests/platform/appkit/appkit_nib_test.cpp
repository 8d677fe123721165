// Interface resources: objects made and set up, outlets and actions connected by name, then
// awakeFromNib; any fault fails the whole load with nothing of the owner touched.
#include <AppKit/AppKit.h>
#include <gtest/gtest.h>

namespace {
// The forward declaration is enough for the owning pointer below. The full type must be visible
// before a TestOwner is made or destroyed, since that is when the pointer needs TestPanel's
// destructor.
struct TestPanel;

// Its two outlets cover both kinds of ownership: view takes the object over and frees it, while
// spare only points, so what it names must be owned by a superview or by the top-level list.
struct TestOwner : NSObject {
    std::unique_ptr<TestPanel> view;
    NSSlider* spare = nullptr;
};

struct TestPanel : NSView {
    // Every construction raises both counters, but only live falls again. A live of 0 therefore
    // means nothing leaked, and a made of 0 means no panel was built, not even for a moment.
    explicit TestPanel(NSRect f) : NSView(f) {
        ++live;
        ++made;
    }
    ~TestPanel() override { --live; }
    void awakeFromNib() override {
        ++awoke;
        // Records the state at the moment of the call, so a load that connected outlets or actions
        // after awakeFromNib would leave it false even though the finished panel looks right. It
        // also stays false for panels with no slider or field.
        connectedWhenAwoken = slider && field && slider->target() == this;
    }
    void changed(NSControl* sender) { senders.push_back(sender); }
    // Does nothing when called. It gives the two-actions case a second valid selector, so that the
    // load fails for the second action and not for an unknown name.
    void other(NSObject*) {}

    NSSlider* slider = nullptr;
    NSTextField* field = nullptr;
    NSView* inner = nullptr;
    // An owning outlet on a view. It lets interface text build chains of ownership, and also loops
    // that no destructor would ever break, because each unique_ptr in the loop would be waiting
    // for another.
    std::unique_ptr<NSView> keep;
    int awoke = 0;
    bool connectedWhenAwoken = false;
    std::vector<NSControl*> senders;
    // Both counters are static and so shared by all tests in the process. The Nib fixture sets
    // made to 0 but leaves live alone, so a panel leaked by one test can show up in a later one.
    static int live;
    static int made;
};
int TestPanel::live = 0;
int TestPanel::made = 0;

// A view whose awakeFromNib raises, for the roll-back.
struct Grumpy : NSView {
    using NSView::NSView;
    // The exception comes once objects exist, which makes this the case where the loader has real
    // work to undo. HWNibLoad must turn it into a false return with a reason, not let it escape.
    void awakeFromNib() override { throw std::runtime_error("no"); }
};

// Fills any table given, so tests can register the same C++ classes more than once in separate
// tables. The names are what the interface text uses, and the type of each member pointer tells
// owning outlets (unique_ptr) from plain ones.
void Register(HWClassTable* t) {
    t->addClass<TestOwner>("TestOwner", "NSObject")
        .outlet("view", &TestOwner::view)
        .outlet("spare", &TestOwner::spare);
    t->addClass<TestPanel>("TestPanel", "NSView")
        .outlet("slider", &TestPanel::slider)
        .outlet("field", &TestPanel::field)
        .outlet("inner", &TestPanel::inner)
        .outlet("keep", &TestPanel::keep)
        .action("changed:", &TestPanel::changed)
        .action("other:", &TestPanel::other);
    t->addClass<Grumpy>("Grumpy", "NSView");
}

// Test makes a new fixture for each test, so every test starts with its own table and an owner
// whose outlets are empty.
struct Nib : ::testing::Test {
    Nib() {
        Register(&table);
        TestPanel::made = 0;
        // alloc gives an owning pointer to the base class. release hands that ownership to owner,
        // and the downcast holds because "TestOwner" was registered for exactly this type.
        owner.reset(static_cast<TestOwner*>(table.classNamed("TestOwner")->alloc().release()));
    }
    bool Load(const std::string& body, std::string* why = nullptr,
              std::vector<std::unique_ptr<NSObject>>* top = nullptr) {
        std::string text =
            "<?xml version=\"1.0\"?>\n<interface format=\"1\">\n" + body + "\n</interface>\n";
        // With top left null there is nowhere to put loose objects, so each top-level object in
        // body must be taken by an owning outlet or the load fails.
        return HWNibLoad(text, table, nullptr, owner.get(), top, why);
    }
    // Declared before owner on purpose: members are destroyed in reverse order, so the owner and
    // the views it holds are gone before the table that describes their classes.
    HWClassTable table{nullptr};
    std::unique_ptr<TestOwner> owner;
};

// The id "owner" is not declared here; it stands for the object passed to HWNibLoad. The inner
// outlet reaches a view two levels down, which shows that ids are looked up across the whole text
// and not just among direct children.
const char* const kGood = R"(
  <object id="panel" class="TestPanel" frame="0 0 300 200">
    <object id="s" class="NSSlider" frame="10 10 200 20" floatValue="75" minValue="20"
            maxValue="80" continuous="no"/>
    <object id="f" class="NSTextField" frame="10 40 60 22" stringValue="hello" numeric="yes"
            alignment="right"/>
    <object id="box" class="NSBox" frame="100 100 50 50" title="Group">
      <object id="deep" class="NSView" frame="5 5 10 10" hidden="yes"/>
    </object>
  </object>
  <outlet object="owner" name="view" destination="panel"/>
  <outlet object="panel" name="slider" destination="s"/>
  <outlet object="panel" name="field" destination="f"/>
  <outlet object="panel" name="inner" destination="deep"/>
  <action object="s" selector="changed:" target="panel"/>
  <action object="f" selector="changed:" target="panel"/>
)";
} // namespace

// Walks the object tree made from kGood, then fires one action by hand, then frees the tree
// through the owner.
TEST_F(Nib, MakesSetsUpAndConnectsEverythingThenSendsAwakeFromNib) {
    std::string why;
    ASSERT_TRUE(Load(kGood, &why)) << why;
    TestPanel* panel = owner->view.get();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->frame(), NSMakeRect(0, 0, 300, 200));
    // Compares class pointers, not names, so the panel must carry the very record held by this
    // table.
    EXPECT_EQ(panel->getClass(), table.classNamed("TestPanel"));
    // Subviews keep the order of the text: slider, field, box. The fourth view, deep, belongs to
    // the box and is not counted here.
    ASSERT_EQ(panel->subviews().size(), 3u);
    EXPECT_EQ(panel->subviews()[0].get(), panel->slider);
    EXPECT_EQ(panel->subviews()[1].get(), panel->field);
    // The range is set before the value, whatever the attribute order: 75 stays 75.
    EXPECT_EQ(panel->slider->minValue(), 20);
    EXPECT_EQ(panel->slider->maxValue(), 80);
    EXPECT_EQ(panel->slider->doubleValue(), 75);
    EXPECT_FALSE(panel->slider->isContinuous());
    EXPECT_EQ(panel->field->stringValue(), "hello");
    EXPECT_TRUE(panel->field->isNumeric());
    EXPECT_EQ(panel->field->alignment(), NSTextAlignmentRight);
    auto* box = dynamic_cast<NSBox*>(panel->subviews()[2].get());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->title(), "Group");
    ASSERT_EQ(box->subviews().size(), 1u);
    EXPECT_EQ(box->subviews()[0].get(), panel->inner);
    EXPECT_TRUE(panel->inner->isHidden());
    EXPECT_EQ(panel->awoke, 1);
    // True only if slider, field and the slider's target were all in place when awakeFromNib ran.
    EXPECT_TRUE(panel->connectedWhenAwoken);
    EXPECT_EQ(panel->slider->action(), "changed:");
    EXPECT_EQ(panel->field->target(), panel);
    EXPECT_TRUE(panel->slider->sendAction(panel->slider->action(), panel->slider->target()));
    // Exactly one entry, from the sendAction just above. Loading must not have sent any action
    // itself, for instance while setting the slider to 75.
    EXPECT_EQ(panel->senders, std::vector<NSControl*>{panel->slider});
    // Freeing the panel frees its subviews too, so the panel pointer and everything reached
    // through it are dangling from here on.
    owner->view.reset();
    EXPECT_EQ(TestPanel::live, 0);
}

// Object a is connected to nothing and would be refused without a list. Passing one gives it an
// owner.
TEST_F(Nib, TopLevelObjectsGoIntoTheListWhenOneIsAsked) {
    std::vector<std::unique_ptr<NSObject>> top;
    std::string why;
    ASSERT_TRUE(Load(R"(<object id="a" class="TestPanel"/><object id="b" class="NSSlider"/>
                        <outlet object="owner" name="spare" destination="b"/>)",
                     &why, &top))
        << why;
    // The list follows the order of the text, so a is at 0 and b at 1.
    ASSERT_EQ(top.size(), 2u);
    EXPECT_NE(dynamic_cast<TestPanel*>(top[0].get()), nullptr);
    // spare does not own, so the slider stays in the list and the outlet merely points at the same
    // object.
    EXPECT_EQ(owner->spare, top[1].get());
}

TEST_F(Nib, AnyFaultFailsTheWholeLoadAndLeavesNothing) {
    // A valid text that fills both of the owner's outlets. Each case built on it adds one fault,
    // so the failure comes from that fault, and any connection made too early would show in the
    // owner. Cases about the tree or ownership itself write their own panel instead.
    const std::string panel = R"(<object id="panel" class="TestPanel">
        <object id="s" class="NSSlider" frame="1 2 3 4"/></object>
        <outlet object="owner" name="view" destination="panel"/>
        <outlet object="panel" name="slider" destination="s"/>
        <outlet object="owner" name="spare" destination="s"/>)";
    // reason is a fragment looked for anywhere in the message, so wording and line numbers around
    // it may change without breaking the case.
    struct Case {
        const char* what;
        std::string body;
        const char* reason;
    } cases[] = {
        {"unknown class", panel + R"(<object id="x" class="NSSlidr"/>)", "unknown class NSSlidr"},
        {"mistyped outlet", panel + R"(<outlet object="panel" name="slidr" destination="s"/>)",
         "no outlet slidr"},
        {"outlet connected twice",
         panel +
             R"(<object id="t" class="NSTextField"/><outlet object="owner" name="spare" destination="t"/>)",
         "connected twice"},
        {"wrong type",
         R"(<object id="panel" class="TestPanel"><object id="t" class="NSTextField"/></object>
             <outlet object="owner" name="view" destination="panel"/>
             <outlet object="panel" name="slider" destination="t"/>)",
         "does not take a NSTextField"},
        {"unknown selector", panel + R"(<action object="s" selector="chnged:" target="panel"/>)",
         "no action chnged:"},
        {"selector without its colon",
         panel + R"(<action object="s" selector="changed" target="panel"/>)",
         "not a one-argument selector"},
        {"action on a non-control",
         panel + R"(<action object="panel" selector="changed:" target="panel"/>)", "not a control"},
        {"two actions", panel + R"(<action object="s" selector="changed:" target="panel"/>
                                   <action object="s" selector="other:" target="panel"/>)",
         "two actions"},
        {"repeated id", panel + R"(<object id="s" class="NSView"/>)", "used twice"},
        {"unowned top-level object", panel + R"(<object id="loose" class="NSView"/>)",
         "would have no owner"},
        {"nested non-view",
         R"(<object id="panel" class="TestPanel"><object id="o" class="NSObject"/></object>
             <outlet object="owner" name="view" destination="panel"/>)",
         "no view"},
        {"a subview in an owning outlet",
         R"(<object id="panel" class="TestPanel"><object id="q" class="TestPanel"/></object>
             <outlet object="owner" name="view" destination="q"/>)",
         "only a top-level object"},
        {"bad frame", panel + R"(<object id="v" class="NSView" frame="1 2 -3 4"/>)", "frame"},
        {"frame of a non-view", panel + R"(<object id="v" class="NSObject" frame="1 2 3 4"/>)",
         "has no frame"},
        {"unknown property", panel + R"(<object id="v" class="NSSlider" maxValu="3"/>)",
         "no property maxValu"},
        {"bad number", panel + R"(<object id="v" class="NSSlider" maxValue="1e999"/>)",
         "finite number"},
        {"bad flag", panel + R"(<object id="v" class="NSView" hidden="true"/>)", "yes or no"},
        {"unknown element", panel + "<thing/>", "unknown element <thing>"},
        {"stray text", panel + "words", "text inside"},
        {"no such object", panel + R"(<outlet object="panel" name="field" destination="nope"/>)",
         "no object with id nope"},
        {"awakeFromNib raises", R"(<object id="panel" class="TestPanel">
             <object id="s" class="NSSlider"/><object id="g" class="Grumpy"/></object>
             <outlet object="owner" name="view" destination="panel"/>
             <outlet object="owner" name="spare" destination="s"/>)",
         "awakeFromNib of g failed"},
        {"not XML", panel + "<object", "not well-formed"},
    };
    // All cases share one owner. That works only because each failed load leaves both outlets
    // null, which the checks at the end of the loop confirm before the next case starts.
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(Load(c.body, &why)) << c.what;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
        EXPECT_EQ(owner->view, nullptr) << c.what;
        EXPECT_EQ(owner->spare, nullptr) << c.what;
        // Checks live and not made, because some faults, such as a raising awakeFromNib, can only
        // appear after panels exist. What matters here is that they are all destroyed again.
        EXPECT_EQ(TestPanel::live, 0) << c.what;
    }
}

TEST_F(Nib, FaultsOfStructureAndOwnershipAreFoundBeforeAnythingIsMade) {
    // Each loads with a top-level list, so no object lacks an owner; "first" would be made
    // first were the fault found late.
    const std::string first = R"(<object id="first" class="TestPanel"/>)";
    // Superviews own their subviews, so a loop can pass through both the tree and the outlets. In
    // the last case panel owns box, box owns q, and q's keep would own panel, so none of the three
    // could ever be freed.
    struct Case {
        const char* what;
        std::string body;
        const char* reason;
    } cases[] = {
        {"a non-view holding views", first + R"(<object id="panel" class="TestOwner">
                      <object id="b" class="NSButton"/><object id="s" class="NSSlider"/>
                    </object>)",
         "object 'panel' of class TestOwner cannot hold views"},
        {"a panel that keeps itself",
         first + R"(<object id="panel" class="TestPanel"><object id="s" class="NSSlider"/>
                      <object id="box" class="NSBox"><object id="b" class="NSButton"/></object>
                    </object><object id="loose" class="NSView"/>
                    <outlet object="panel" name="keep" destination="panel"/>)",
         "outlet keep of panel makes panel own itself"},
        {"two panels that keep each other",
         first + R"(<object id="a" class="TestPanel"/><object id="b" class="TestPanel"/>
                    <outlet object="a" name="keep" destination="b"/>
                    <outlet object="b" name="keep" destination="a"/>)",
         "own itself"},
        {"a subview that keeps its superview", first + R"(<object id="panel" class="TestPanel">
                      <object id="box" class="NSBox"><object id="q" class="TestPanel"/></object>
                    </object>
                    <outlet object="q" name="keep" destination="panel"/>)",
         "outlet keep of q makes panel own itself"},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<NSObject>> top;
        std::string why;
        EXPECT_FALSE(Load(c.body, &why, &top)) << c.what;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
        // The list must stay empty too: objects from a failed load may not be handed to the caller
        // in part.
        EXPECT_TRUE(top.empty()) << c.what;
        // Stricter than the live check: a panel that was made and then rolled back would pass that
        // one but fail here.
        EXPECT_EQ(TestPanel::made, 0) << c.what;
        EXPECT_EQ(TestPanel::live, 0) << c.what;
        // Clears both counters so that one failing case does not make the following ones fail as
        // well.
        TestPanel::made = TestPanel::live = 0;
    }
}

// Ownership runs from owner to a, to its subview q, to b, to c. No list is passed, so b and c are
// accepted only because the chain leads back to the owner. c comes first in the text although it
// is last in the chain, so order does not matter.
TEST_F(Nib, AChainOfOwningOutletsEndingAtTheOwnerFreesEverythingWithIt) {
    std::string why;
    ASSERT_TRUE(Load(R"(<object id="c" class="TestPanel"/>
                        <object id="a" class="TestPanel"><object id="q" class="TestPanel"/></object>
                        <object id="b" class="TestPanel"/>
                        <outlet object="owner" name="view" destination="a"/>
                        <outlet object="q" name="keep" destination="b"/>
                        <outlet object="b" name="keep" destination="c"/>)",
                     &why))
        << why;
    ASSERT_NE(owner->view, nullptr);
    auto* q = dynamic_cast<TestPanel*>(owner->view->subviews().at(0).get());
    ASSERT_NE(q, nullptr);
    auto* b = dynamic_cast<TestPanel*>(q->keep.get());
    ASSERT_NE(b, nullptr);
    EXPECT_NE(dynamic_cast<TestPanel*>(b->keep.get()), nullptr);
    // The four are a, q, b and c. One reset at the head of the chain must bring this down to 0.
    EXPECT_EQ(TestPanel::live, 4);
    owner->view.reset();
    EXPECT_EQ(TestPanel::live, 0);
}

TEST_F(Nib, AWrongFormatOrRootIsRefused) {
    std::string why;
    EXPECT_FALSE(
        HWNibLoad("<interface format=\"2\"/>", table, nullptr, owner.get(), nullptr, &why));
    EXPECT_NE(why.find("format=\"1\""), std::string::npos) << why;
    EXPECT_FALSE(HWNibLoad("<ui format=\"1\"/>", table, nullptr, owner.get(), nullptr, &why));
    EXPECT_NE(why.find("<interface>"), std::string::npos) << why;
    // 1 << 21 is 2,097,152 blanks. Only the refusal is checked here, not the message.
    EXPECT_FALSE(HWNibLoad(std::string(1 << 21, ' '), table, nullptr, owner.get(), nullptr, &why));
    // Each element would be an acceptable root alone; it is the second one beside it that is
    // refused.
    EXPECT_FALSE(HWNibLoad("<interface format=\"1\"/><interface format=\"1\"/>", table, nullptr,
                           owner.get(), nullptr, &why));
    EXPECT_NE(why.find("besides <interface>"), std::string::npos) << why;
}

TEST_F(Nib, FaultsNameTheirLine) {
    std::string why;
    EXPECT_FALSE(Load("\n\n<object id=\"x\" class=\"Nope\"/>", &why));
    // rfind with a start of 0 can match only at the beginning, so the message must open with the
    // line number.
    EXPECT_EQ(why.rfind("line 5: ", 0), 0u) << why;
}

// addClass does not report a fault at the call. It leaves it in error(), which a caller has to
// read after registering. Here the misspelt superclass comes first, and the later duplicate must
// not replace its message.
TEST(ClassTable, RegistrationFaultsAreRecordedAndTheFirstKept) {
    HWClassTable t(nullptr);
    t.addClass<TestPanel>("TestPanel", "NSVeiw");
    t.addClass<TestPanel>("Twice", "NSView");
    t.addClass<TestPanel>("Twice", "NSView");
    EXPECT_NE(t.error().find("no superclass NSVeiw"), std::string::npos) << t.error();
    EXPECT_EQ(t.ownClassNamed("TestPanel"), nullptr);
    // The second registration of "Twice" is a fault, but the first one stays usable.
    ASSERT_NE(t.ownClassNamed("Twice"), nullptr);
    EXPECT_TRUE(t.ownClassNamed("Twice")->isSubclassOfClass(t.classNamed("NSView")));
    // Toolkit classes are found through any table but belong to none.
    EXPECT_EQ(t.ownClassNamed("NSSlider"), nullptr);
    ASSERT_NE(t.classNamed("NSSlider"), nullptr);
    EXPECT_EQ(t.classNamed("NSSlider")->bundle(), nullptr);
}

// The same C++ types under the same names still give a separate class record in each table, so a
// class from one never compares equal to its namesake in the other.
TEST(ClassTable, TwoTablesWithTheSameClassNeverMeet) {
    HWClassTable a(nullptr), b(nullptr);
    Register(&a);
    Register(&b);
    EXPECT_TRUE(a.error().empty() && b.error().empty());
    EXPECT_NE(a.classNamed("TestPanel"), b.classNamed("TestPanel"));
}
