// Bundles' code: opened by path, their class table filled by the one function they export,
// classes found by name and bundles by class, interface resources loaded with them.
#include "temp_dir.h"
#include <AppKit/AppKit.h>
#include <AppKit/HWAppKitTesting.h>
#include <filesystem>
#include <gtest/gtest.h>

namespace {
// The outlets and the action tie three parties together: the owner, which is not in the resource
// but handed to loadNibNamed, gets the thing as its view, the thing gets the slider as its knob,
// and the slider sends poke: to the thing.
const char* const kThing = R"(<?xml version="1.0"?>
<interface format="1">
  <object id="thing" class="BundledThing" frame="0 0 50 40">
    <object id="k" class="NSSlider" frame="0 0 50 20"/>
  </object>
  <outlet object="owner" name="view" destination="thing"/>
  <outlet object="thing" name="knob" destination="k"/>
  <action object="k" selector="poke:" target="thing"/>
</interface>
)";

// Lays out NAME.bundle with the test bundle's code (a copy, so that each bundle has code of
// its own) and the resource Thing.xml.
std::string MakeBundle(const hwtest::TempDir& t, const std::string& name,
                       const std::string& executable, bool withCode = true) {
    // The identifier is made from the name, so a bundle can be looked up by an identifier that the
    // test knows beforehand.
    std::string info = "CFBundleIdentifier = org.example.appkit." + name + "\n";
    // An empty executable leaves the key out altogether, which is how the tests get a bundle that
    // names no code.
    if (!executable.empty()) info += "CFBundleExecutable = " + executable + "\n";
    t.write(name + ".bundle/Contents/Info", info);
    t.write(name + ".bundle/Contents/Resources/Thing.xml", kThing);
    std::string dir = t.path() + "/" + name + ".bundle";
    if (withCode) {
        std::filesystem::create_directories(dir + "/Contents/Linux");
        // copy_file throws when the target exists, so a name may be used with code only once in a
        // temporary directory.
        std::filesystem::copy_file(HW_TEST_BUNDLE_CODE, dir + "/Contents/Linux/" + executable);
    }
    return dir;
}
} // namespace

TEST(BundleCode, ClassesComeFromTheTableTheBundleFills) {
    hwtest::TempDir t;
    std::string why;
    NSBundle* b = NSBundle::bundleWithPath(MakeBundle(t, "one", "Thing.so"), &why);
    ASSERT_NE(b, nullptr) << why;
    EXPECT_EQ(b->bundleIdentifier(), "org.example.appkit.one");
    EXPECT_EQ(NSBundle::bundleWithIdentifier("org.example.appkit.one"), b);
    EXPECT_FALSE(b->isLoaded());
    Class thing = b->classNamed("BundledThing"); // loads the code
    ASSERT_NE(thing, nullptr);
    EXPECT_TRUE(b->isLoaded());
    EXPECT_EQ(thing->bundle(), b);
    EXPECT_EQ(NSBundle::bundleForClass(thing), b);
    EXPECT_TRUE(thing->isViewClass());
    EXPECT_EQ(b->classNamed("NSSlider"), nullptr); // only the bundle's own
    EXPECT_EQ(b->classNamed("Missing"), nullptr);
    // A class of the toolkit itself has a record but no bundle, and gets the same null as no class
    // at all.
    EXPECT_EQ(NSBundle::bundleForClass(HWToolkitClasses().classNamed("NSView")), nullptr);
    EXPECT_EQ(NSBundle::bundleForClass(nullptr), nullptr);

    // An object made from the class knows it, so that the code can find its own bundle.
    std::unique_ptr<NSObject> owner = b->classNamed("BundledOwner")->alloc();
    EXPECT_EQ(NSBundle::bundleForClass(owner->getClass()), b);
    // The resource is asked for without its extension. The next call shows that the name must
    // match in full: Thin looks for Thin.xml and does not settle for Thing.xml.
    ASSERT_TRUE(b->loadNibNamed("Thing", owner.get(), nullptr, &why)) << why;
    EXPECT_FALSE(b->loadNibNamed("Thin", owner.get(), nullptr, &why));
    EXPECT_NE(why.find("no interface resource Thin.xml"), std::string::npos) << why;
}

TEST(BundleCode, TwoCopiesOfOneBundleKeepTheirClassesApart) {
    hwtest::TempDir t;
    NSBundle* a = NSBundle::bundleWithPath(MakeBundle(t, "copyA", "Thing.so"));
    NSBundle* b = NSBundle::bundleWithPath(MakeBundle(t, "copyB", "Thing.so"));
    ASSERT_TRUE(a && b);
    Class ca = a->classNamed("BundledThing");
    Class cb = b->classNamed("BundledThing");
    ASSERT_TRUE(ca && cb);
    // Classes are compared by address. Both records carry the name BundledThing, so a name
    // identifies a class only together with its bundle.
    EXPECT_NE(ca, cb);
    EXPECT_EQ(NSBundle::bundleForClass(ca), a);
    EXPECT_EQ(NSBundle::bundleForClass(cb), b);
}

TEST(BundleCode, LoadFailuresSayWhy) {
    hwtest::TempDir t;
    // Three stages of failure: no executable named, one named that is not there, and one that is
    // there but is no shared library. The last two give the same reason.
    struct Case {
        const char* name;
        std::string executable;
        const char* reason;
    } cases[] = {
        {"noexe", "", "names no CFBundleExecutable"},
        {"missingexe", "Absent.so", "cannot open"},
        {"notcode", "Text.so", "cannot open"},
    };
    for (const Case& c : cases) {
        std::string dir = MakeBundle(t, c.name, c.executable, false);
        if (std::string(c.name) == "notcode")
            t.write(std::string(c.name) + ".bundle/Contents/Linux/Text.so", "text");
        // Opening the bundle succeeds in all three cases, since the code is not touched until
        // load.
        NSBundle* b = NSBundle::bundleWithPath(dir);
        ASSERT_NE(b, nullptr) << c.name;
        std::string why;
        EXPECT_FALSE(b->load(&why)) << c.name;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
        EXPECT_FALSE(b->isLoaded());
        // classNamed loads code on demand; where that cannot work it answers null.
        EXPECT_EQ(b->classNamed("BundledThing"), nullptr);
    }
    std::string why;
    // Here the directory itself is missing, so the failure comes at opening and there is no bundle
    // to ask.
    EXPECT_EQ(NSBundle::bundleWithPath(t.path() + "/nowhere.bundle", &why), nullptr);
    EXPECT_FALSE(why.empty());
}

namespace {
struct Local : NSObject {
    NSView* view = nullptr;
};
// Adding one name twice is the fault; the second call is what gets the table refused.
void Faulty(HWClassTable* t) {
    t->addClass<Local>("Local", "NSObject");
    t->addClass<Local>("Local", "NSObject");
}
void Good(HWClassTable* t) {
    t->addClass<Local>("Local", "NSObject").outlet("view", &Local::view);
}
} // namespace

TEST(BundleCode, AHostCanFillTheTableFromCodeItLinksAndAFaultyTableIsRefused) {
    hwtest::TempDir t;
    // No executable and no code, so the classes can come only from the function handed in below.
    NSBundle* b = NSBundle::bundleWithPath(MakeBundle(t, "linked", "", false));
    ASSERT_NE(b, nullptr);
    std::string why;
    EXPECT_FALSE(NSBundleLoadWithRegistrarForTesting(*b, Faulty, &why));
    EXPECT_NE(why.find("registered twice"), std::string::npos) << why;
    EXPECT_FALSE(b->isLoaded());
    // Good adds the same name that Faulty did. It can succeed only if the refused table left
    // nothing behind in the bundle.
    ASSERT_TRUE(NSBundleLoadWithRegistrarForTesting(*b, Good, &why)) << why;
    ASSERT_NE(b->classNamed("Local"), nullptr);
    EXPECT_EQ(NSBundle::bundleForClass(b->classNamed("Local")), b);
}
