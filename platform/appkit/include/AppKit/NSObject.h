// The root object, class records and the class table a bundle fills.
//
// A class record names a C++ class for the interface loader and for classNamed:: how to make
// one, its superclass, its outlets (fields the loader connects by name), its actions
// (member functions a control calls by selector name) and the properties an interface
// resource may set. Selectors are written as the toolkit writes them ("iaParam1Changed:");
// the member function has the same name without the colons.
//
// Every bundle has one table, filled by the one function its executable exports
// (HWRegisterBundleClasses). Nothing is registered by static initialisers, so two copies of a
// class (a test's and a bundle's, or a host's own and a plug-in's) never meet in one table.
#pragma once
#include "AppKit/NSGeometry.h"
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

class NSObject;
class NSView;
class NSBundle;
class HWClass;
class HWClassTable;
using Class = const HWClass*;
// A selector name, with its colons ("iaParam1Changed:").
using SEL = std::string;

class NSObject {
public:
    NSObject() = default;
    virtual ~NSObject();
    NSObject(const NSObject&) = delete;
    NSObject& operator=(const NSObject&) = delete;

    // The record this object was made from, or null for one made directly in code.
    Class getClass() const { return mClass; }
    // Sent by the interface loader once every object of the resource is made and connected.
    virtual void awakeFromNib() {}

    // Whether the object's class has an action of this name ("name:" or "name").
    bool respondsToSelector(const SEL& selector) const;
    // Calls that action with sender; false (nothing called) when there is none or it takes
    // another kind of sender.
    bool performSelector(const SEL& selector, NSObject* sender);

private:
    friend class HWClass;
    Class mClass = nullptr;
};

// The member-function name of a selector: "iaParam1Changed:" gives "iaParam1Changed". Empty
// when selector is not a one-argument selector or a bare name (letters, digits, '_').
std::string HWActionNameFromSelector(const SEL& selector);

class HWClass {
public:
    struct Outlet {
        std::string name;
        // True for a field that takes ownership (a std::unique_ptr): only an object that nothing
        // else owns (a top-level object of a resource) can go into it.
        bool owning = false;
        std::function<bool(const NSObject&)> accepts;
        std::function<void(NSObject& self, NSObject* value)> connect;
        std::function<void(NSObject& self, std::unique_ptr<NSObject> value)> adopt;
    };
    struct Action {
        std::string name; // without the colon
        std::function<bool(NSObject& self, NSObject* sender)> invoke;
    };
    // A property an interface resource sets from its text (resources it names come from
    // bundle); false, with the reason, when the text does not suit.
    using PropertySetter = std::function<bool(NSObject& self, const std::string& text,
                                              NSBundle* bundle, std::string& why)>;
    struct Property {
        std::string name;
        PropertySetter set;
        int order = 0; // a resource sets lower orders first, whatever its own order
    };

    const std::string& name() const { return mName; }
    Class superclass() const { return mSuperclass; }
    // The bundle whose table holds the class; null for the toolkit's own classes.
    NSBundle* bundle() const { return mBundle; }
    bool isViewClass() const { return mIsView; }
    bool isSubclassOfClass(Class other) const;

    // A new object: init, or initWithFrame: with frame for a view class. Exceptions from the
    // constructor pass through.
    std::unique_ptr<NSObject> alloc(NSRect frame = NSZeroRect) const;

    // Looked up along the superclass chain; null when none of the classes has it.
    const Outlet* outletNamed(const std::string& name) const;
    const Action* actionNamed(const std::string& name) const;
    const Property* propertyNamed(const std::string& name) const;

private:
    friend class HWClassTable;
    template <class T> friend class HWClassBuilder;
    std::string mName;
    Class mSuperclass = nullptr;
    NSBundle* mBundle = nullptr;
    bool mIsView = false;
    std::function<std::unique_ptr<NSObject>(NSRect)> mMake;
    std::vector<Outlet> mOutlets;
    std::vector<Action> mActions;
    std::vector<Property> mProperties;
};

// Adds outlets, actions and properties to the record of T that HWClassTable::addClass made.
template <class T> class HWClassBuilder {
public:
    explicit HWClassBuilder(HWClass* record) : mRecord(record) {}

    // A plain outlet: a pointer field, filled with an object of V or of a subclass.
    template <class V, class B> HWClassBuilder& outlet(const char* name, V* B::*field) {
        static_assert(std::is_base_of_v<B, T> && std::is_base_of_v<NSObject, V>);
        if (mRecord)
            mRecord->mOutlets.push_back(
                {name, false, [](const NSObject& o) { return dynamic_cast<const V*>(&o); },
                 [field](NSObject& self, NSObject* v) {
                     static_cast<T&>(self).*field = dynamic_cast<V*>(v);
                 },
                 nullptr});
        return *this;
    }
    // An owning outlet: the field takes the top-level object connected to it.
    template <class V, class B>
    HWClassBuilder& outlet(const char* name, std::unique_ptr<V> B::*field) {
        static_assert(std::is_base_of_v<B, T> && std::is_base_of_v<NSObject, V>);
        if (mRecord)
            mRecord->mOutlets.push_back(
                {name, true, [](const NSObject& o) { return dynamic_cast<const V*>(&o); },
                 [field](NSObject& self, NSObject* v) {
                     if (!v) (static_cast<T&>(self).*field).reset();
                 },
                 [field](NSObject& self, std::unique_ptr<NSObject> v) {
                     V* typed = dynamic_cast<V*>(v.get());
                     if (!typed) return;
                     v.release();
                     (static_cast<T&>(self).*field).reset(typed);
                 }});
        return *this;
    }
    // An action: selector "name:" calls fn with the sender, when the sender is an S.
    template <class S, class B> HWClassBuilder& action(const char* selector, void (B::*fn)(S*)) {
        static_assert(std::is_base_of_v<B, T> && std::is_base_of_v<NSObject, S>);
        if (mRecord)
            mRecord->mActions.push_back(
                {HWActionNameFromSelector(selector), [fn](NSObject& self, NSObject* sender) {
                     S* typed = dynamic_cast<S*>(sender);
                     if (sender && !typed) return false;
                     (static_cast<T&>(self).*fn)(typed);
                     return true;
                 }});
        return *this;
    }
    HWClassBuilder&
    property(const char* name,
             std::function<bool(T&, const std::string&, NSBundle*, std::string&)> set,
             int order = 0) {
        if (mRecord)
            mRecord->mProperties.push_back(
                {name,
                 [set](NSObject& self, const std::string& text, NSBundle* b, std::string& why) {
                     return set(static_cast<T&>(self), text, b, why);
                 },
                 order});
        return *this;
    }

private:
    HWClass* mRecord;
};

class HWClassTable {
public:
    // A table for bundle (null for the toolkit's own).
    explicit HWClassTable(NSBundle* bundle) : mBundle(bundle) {}
    HWClassTable(const HWClassTable&) = delete;
    HWClassTable& operator=(const HWClassTable&) = delete;

    // Adds class T under name, a subclass of the class named superclassName (in this table or
    // the toolkit's). A repeated name or an unknown superclass is recorded in error() and
    // gives a builder that adds nothing.
    template <class T>
    HWClassBuilder<T> addClass(const std::string& name, const std::string& superclassName) {
        static_assert(std::is_base_of_v<NSObject, T>);
        HWClass* record = newRecord(name, superclassName, std::is_base_of_v<NSView, T>);
        if (record) {
            if constexpr (std::is_base_of_v<NSView, T>)
                record->mMake = [](NSRect frame) {
                    return std::unique_ptr<NSObject>(new T(frame));
                };
            else
                record->mMake = [](NSRect) { return std::unique_ptr<NSObject>(new T()); };
        }
        return HWClassBuilder<T>(record);
    }

    // The class of this name in this table, then among the toolkit's; null when neither has it.
    Class classNamed(const std::string& name) const;
    // Only this table's own class of this name, or null.
    Class ownClassNamed(const std::string& name) const;
    // Only this table's classes, in the order they were added.
    std::vector<Class> classes() const;
    NSBundle* bundle() const { return mBundle; }
    // The first registration fault, empty when there was none.
    const std::string& error() const { return mError; }

private:
    friend const HWClassTable& HWToolkitClasses();
    struct Toolkit {};
    HWClassTable(Toolkit) : mBundle(nullptr), mToolkit(true) {}
    HWClass* newRecord(const std::string& name, const std::string& superclassName, bool isView);

    NSBundle* mBundle;
    bool mToolkit = false;
    std::vector<std::unique_ptr<HWClass>> mClasses;
    std::string mError;
};

// The toolkit's own classes: NSObject, NSView, NSControl, NSSlider, NSTextField, NSButton,
// NSBox and NSImageView.
const HWClassTable& HWToolkitClasses();

// The one function a bundle's executable exports so that its classes can be found.
using HWClassRegistrar = void (*)(HWClassTable* table);
#define HW_CLASS_REGISTRAR_SYMBOL "HWRegisterBundleClasses"
