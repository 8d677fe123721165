// The root object, class records and class tables.
#include "AppKit/NSObject.h"
#include "AppKit/NSView.h"
#include <cctype>

// Finds actions, outlets and properties by name in class records and keeps those records in
// tables. HWClassTable::newRecord checks a name and its superclass before linking the record in;
// lookups then climb those links from a class to its ancestors. alloc stamps the object with its
// class, and without that stamp respondsToSelector and performSelector find no action.
NSObject::~NSObject() = default;

std::string HWActionNameFromSelector(const SEL& selector) {
    std::string name = selector;
    // Only one trailing colon goes: "save:" gives "save", while "set:to:" keeps its inner colon
    // and so yields an empty name, as does "2x" with its leading digit.
    if (!name.empty() && name.back() == ':') name.pop_back();
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return {};
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return {};
    return name;
}

bool NSObject::respondsToSelector(const SEL& selector) const {
    std::string name = HWActionNameFromSelector(selector);
    return mClass && !name.empty() && mClass->actionNamed(name);
}

bool NSObject::performSelector(const SEL& selector, NSObject* sender) {
    std::string name = HWActionNameFromSelector(selector);
    const HWClass::Action* action = mClass && !name.empty() ? mClass->actionNamed(name) : nullptr;
    // False means either that no action has this name or that invoke itself returned false.
    return action && action->invoke(*this, sender);
}

bool HWClass::isSubclassOfClass(Class other) const {
    for (Class c = this; c; c = c->mSuperclass)
        if (c == other) return true;
    return false;
}

std::unique_ptr<NSObject> HWClass::alloc(NSRect frame) const {
    std::unique_ptr<NSObject> object = mMake(frame);
    // The class is known only after mMake has returned, and mMake must not return null.
    object->mClass = this;
    return object;
}

const HWClass::Outlet* HWClass::outletNamed(const std::string& name) const {
    for (Class c = this; c; c = c->mSuperclass)
        for (const Outlet& o : c->mOutlets)
            if (o.name == name) return &o;
    return nullptr;
}

const HWClass::Action* HWClass::actionNamed(const std::string& name) const {
    // The nearest class wins, so an action in a subclass hides one of the same name further up.
    for (Class c = this; c; c = c->mSuperclass)
        for (const Action& a : c->mActions)
            if (a.name == name) return &a;
    return nullptr;
}

const HWClass::Property* HWClass::propertyNamed(const std::string& name) const {
    for (Class c = this; c; c = c->mSuperclass)
        for (const Property& p : c->mProperties)
            if (p.name == name) return &p;
    return nullptr;
}

Class HWClassTable::ownClassNamed(const std::string& name) const {
    for (const auto& c : mClasses)
        if (c->mName == name) return c.get();
    return nullptr;
}

Class HWClassTable::classNamed(const std::string& name) const {
    if (Class c = ownClassNamed(name)) return c;
    // The toolkit's own table stops here; other tables fall back to it.
    return mToolkit ? nullptr : HWToolkitClasses().ownClassNamed(name);
}

std::vector<Class> HWClassTable::classes() const {
    std::vector<Class> all;
    for (const auto& c : mClasses)
        all.push_back(c.get());
    return all;
}

HWClass* HWClassTable::newRecord(const std::string& name, const std::string& superclassName,
                                 bool isView) {
    auto fail = [&](const std::string& why) -> HWClass* {
        // The first failure is kept, since later ones may only follow from it.
        if (mError.empty()) mError = why;
        return nullptr;
    };
    if (HWActionNameFromSelector(name) != name)
        return fail("class name \"" + name + "\" is not a name");
    // classNamed also searches the toolkit, so its class names cannot be reused in another table.
    if (classNamed(name)) return fail("class " + name + " is registered twice");
    Class super = nullptr;
    if (!superclassName.empty()) {
        super = classNamed(superclassName);
        if (!super) return fail("class " + name + ": no superclass " + superclassName);
        if (super->mIsView && !isView)
            return fail("class " + name + " is not a view but " + superclassName + " is");
    }
    auto record = std::make_unique<HWClass>();
    record->mName = name;
    record->mSuperclass = super;
    record->mBundle = mBundle;
    record->mIsView = isView;
    // The vector owns records through pointers, so the returned address stays valid as the table
    // grows.
    mClasses.push_back(std::move(record));
    return mClasses.back().get();
}
