// The interface-resource loader: parse, check every name and who owns what, make, check every
// type, connect.
#include "AppKit/NSNib.h"
#include "AppKit/NSControl.h"
#include "AppKit/NSView.h"
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <tinyxml2.h>

namespace {
// These limits are repeated as plain numbers in the error messages of parse() and object(), so
// change both together.
constexpr std::size_t kMaxText = 1 << 20;
constexpr std::size_t kMaxObjects = 4096;
constexpr int kMaxDepth = 32;
const char* const kOwner = "owner";

// Thrown by the loading steps and turned into the error text by HWNibLoad.
struct Fault {
    std::string why;
};

std::string at(const tinyxml2::XMLElement* e) {
    return "line " + std::to_string(e->GetLineNum()) + ": ";
}

[[noreturn]] void fail(const tinyxml2::XMLElement* e, const std::string& why) {
    throw Fault{at(e) + why};
}

// A name is good when HWActionNameFromSelector gives it back unchanged; null and empty text fail
// before that call.
bool isName(const char* s) {
    return s && *s && HWActionNameFromSelector(s) == s;
}

// The property belongs to the class table and the element to the parsed document. The element is
// kept so that a value refused later, in make(), can still be reported with its line.
struct PropertySpec {
    const HWClass::Property* property;
    std::string value;
    const tinyxml2::XMLElement* element;
};

// Who holds a made object once loading is done: its superview, the object (or the File's
// Owner) with the owning outlet it goes into, or the caller's list of top-level objects.
enum class Holder { Superview, Outlet, List };

// What is known of an object before it exists. object() fills in most of it, and ownership() then
// settles holder and adoption. The parent is an index into the plans, -1 for a top-level object.
struct ObjectPlan {
    std::string id;
    Class cls = nullptr;
    NSRect frame;
    std::vector<PropertySpec> properties;
    int parent = -1;
    const tinyxml2::XMLElement* element = nullptr;
    Holder holder = Holder::List;
    int adoption = -1; // for Holder::Outlet, the index of the connection that takes it
};

// Source and destination are indexes into the plans, with -1 for the owner. A null outlet marks an
// action, and the later steps branch on that.
struct Connection {
    const tinyxml2::XMLElement* element;
    int source; // -1: the owner
    int destination;
    std::string name; // outlet name, or action name without the colon
    std::string selector;
    const HWClass::Outlet* outlet = nullptr;
};

// Reads four numbers with a decimal point whatever the locale, since std::from_chars ignores it.
// "10 20 300 200" is accepted; a fifth number, a negative size or an infinite value is not. The
// result is written only on success.
bool readFrame(const char* text, NSRect& r) {
    double v[4];
    const char* p = text;
    const char* end = text + std::strlen(text);
    for (int i = 0; i < 4; ++i) {
        while (p < end && *p == ' ')
            ++p;
        auto [next, ec] = std::from_chars(p, end, v[i]);
        if (ec != std::errc() || next == p || !std::isfinite(v[i])) return false;
        p = next;
    }
    while (p < end && *p == ' ')
        ++p;
    if (p != end || v[2] < 0 || v[3] < 0) return false;
    r = NSMakeRect(v[0], v[1], v[2], v[3]);
    return true;
}

// Loads one interface text in a fixed order: parse, make, check, connect, awake. The first fills
// the plans and connections without making any object, and the later ones walk those lists by
// index. Faults in names or ownership thus surface before a constructor runs, and type faults
// before anything is linked. An instance serves one load, as its lists are not cleared.
class Loader {
public:
    Loader(const HWClassTable& classes, NSBundle* bundle, NSObject* owner, bool haveTopLevelList)
        : mClasses(classes), mBundle(bundle), mOwner(owner), mHaveTopLevelList(haveTopLevelList) {}

    void parse(const std::string& text) {
        if (text.size() > kMaxText) throw Fault{"over 1 MiB of text"};
        if (mDoc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS)
            throw Fault{"line " + std::to_string(mDoc.ErrorLineNum()) + ": not well-formed XML (" +
                        mDoc.ErrorName() + ")"};
        const tinyxml2::XMLElement* root = mDoc.RootElement();
        if (!root || std::strcmp(root->Name(), "interface") != 0)
            throw Fault{"the root element is not <interface>"};
        // Comments and blank text may surround the root, but a second element or other text may
        // not.
        for (const tinyxml2::XMLNode* n = mDoc.FirstChild(); n; n = n->NextSibling()) {
            const tinyxml2::XMLText* t = n->ToText();
            if ((n->ToElement() && n != root) ||
                (t && std::strspn(t->Value(), " \t\r\n") != std::strlen(t->Value())))
                throw Fault{"line " + std::to_string(n->GetLineNum()) +
                            ": something besides <interface> at the top of the file"};
        }
        for (const tinyxml2::XMLAttribute* a = root->FirstAttribute(); a; a = a->Next())
            if (std::strcmp(a->Name(), "format") != 0)
                fail(root, std::string("unknown attribute ") + a->Name() + " of <interface>");
        const char* format = root->Attribute("format");
        if (!format || std::strcmp(format, "1") != 0) fail(root, "<interface> wants format=\"1\"");
        noText(root);
        for (const tinyxml2::XMLNode* n = root->FirstChild(); n; n = n->NextSibling()) {
            const tinyxml2::XMLElement* e = n->ToElement();
            if (!e) continue;
            if (std::strcmp(e->Name(), "object") == 0)
                object(e, -1, 1);
            else if (std::strcmp(e->Name(), "outlet") == 0)
                mPending.push_back(e);
            else if (std::strcmp(e->Name(), "action") == 0)
                mPending.push_back(e);
            else
                fail(e, std::string("unknown element <") + e->Name() + ">");
        }
        // Connections wait until all objects have been read, so an outlet may stand in the file
        // before the object it names.
        for (const tinyxml2::XMLElement* e : mPending)
            connection(e);
        // Needs the finished connection list, since an owning outlet decides who holds its object.
        ownership();
    }

    // Makes the objects in plan order, so mPlans, mMade and mObjects share one index. If a step
    // fails, the objects made so far still belong to mMade and are destroyed with the loader.
    void make() {
        mMade.resize(mPlans.size());
        for (std::size_t i = 0; i < mPlans.size(); ++i) {
            const ObjectPlan& s = mPlans[i];
            try {
                mMade[i] = s.cls->alloc(s.frame);
            } catch (const std::exception& ex) {
                fail(s.element, "making a " + s.cls->name() + " failed: " + ex.what());
            } catch (...) {
                fail(s.element, "making a " + s.cls->name() + " failed");
            }
            if (!mMade[i]) fail(s.element, "making a " + s.cls->name() + " failed");
            mObjects.push_back(mMade[i].get());
            std::vector<PropertySpec> props = s.properties;
            // Properties are applied by their declared order, not by attribute order; the stable
            // sort keeps file order among equals.
            std::stable_sort(props.begin(), props.end(), [](const auto& a, const auto& b) {
                return a.property->order < b.property->order;
            });
            for (const PropertySpec& p : props) {
                std::string why;
                bool ok = false;
                try {
                    ok = p.property->set(*mMade[i], p.value, mBundle, why);
                } catch (const std::exception& ex) {
                    why = ex.what();
                }
                // A setter that returns false and one that throws a standard exception end in the
                // same report, with the attribute as it was written.
                if (!ok) fail(p.element, p.property->name + "=\"" + p.value + "\": " + why);
            }
        }
    }

    // Tests what needs real objects: accepts() looks at the instance, and being a control is found
    // by a cast. It runs before connect() so that a refusal leaves the owner and the caller's list
    // untouched.
    void check() {
        for (Connection& c : mConnections) {
            if (c.outlet) {
                if (!c.outlet->accepts(*objectAt(c.destination)))
                    fail(c.element,
                         "outlet " + c.name + " does not take a " + classNameAt(c.destination));
            } else if (!dynamic_cast<NSControl*>(objectAt(c.source))) {
                fail(c.element, "object " + mPlans[c.source].id + " is not a control");
            }
        }
        // Without a list from the caller, an object that no outlet takes would have nobody to free
        // it.
        if (!mHaveTopLevelList)
            for (const ObjectPlan& p : mPlans)
                if (p.holder == Holder::List)
                    fail(p.element, "top-level object " + p.id +
                                        " would have no owner: connect it to an owning outlet");
    }

    // Nothing can fail from here until awakeFromNib. Each made object goes to the holder its
    // plan names, so none is left behind.
    void connect(std::vector<std::unique_ptr<NSObject>>* topLevelObjects) {
        // Parents precede their children in the plans and siblings keep file order, so subviews
        // are added in the order they were written.
        for (std::size_t i = 0; i < mPlans.size(); ++i)
            if (mPlans[i].holder == Holder::Superview) {
                // parse() let only views hold others, and only views be held.
                auto* superview = dynamic_cast<NSView*>(mObjects[mPlans[i].parent]);
                std::unique_ptr<NSView> view(dynamic_cast<NSView*>(mMade[i].get()));
                // The raw pointer is given up only once the view pointer has it, so there is one
                // owner at a time.
                if (view) mMade[i].release();
                superview->addSubview(std::move(view));
            }
        // Links are made through the plain pointers in mObjects, which still work for views that
        // have already left mMade. Owning outlets are left to the next pass, where ownership moves
        // along with the pointer.
        for (const Connection& c : mConnections) {
            NSObject* source = objectAt(c.source);
            if (!c.outlet) {
                auto* control = dynamic_cast<NSControl*>(source);
                control->setTarget(objectAt(c.destination));
                control->setAction(c.selector);
            } else if (!c.outlet->owning) {
                c.outlet->connect(*source, objectAt(c.destination));
            }
            // Kept so that undo() can clear the outlets set on the owner, which outlives a failed
            // load. An action cannot have the owner as source, so this is an outlet.
            if (c.source < 0) mOwnerOutlets.push_back(c.outlet);
        }
        for (std::size_t i = 0; i < mPlans.size(); ++i)
            if (mPlans[i].holder == Holder::Outlet) {
                // The adoption index was set by ownership(), which let a single outlet claim each
                // object.
                const Connection& c = mConnections[mPlans[i].adoption];
                c.outlet->adopt(*objectAt(c.source), std::move(mMade[i]));
            }
        for (std::size_t i = 0; i < mPlans.size(); ++i)
            if (mPlans[i].holder == Holder::List) {
                // The list is present here: check() has already refused a top-level object without
                // one.
                topLevelObjects->push_back(std::move(mMade[i]));
                ++mListed;
            }
    }

    // Wakes the objects in file order once all links are in place, so awakeFromNib can use its
    // outlets. If one fails, the ones already woken are undone along with the rest.
    void awake(std::vector<std::unique_ptr<NSObject>>* topLevelObjects) {
        for (std::size_t i = 0; i < mObjects.size(); ++i) {
            try {
                mObjects[i]->awakeFromNib();
            } catch (const std::exception& ex) {
                undo(topLevelObjects);
                // The message is built from the plan, because undo() may already have destroyed
                // the object.
                fail(mPlans[i].element,
                     "awakeFromNib of " + mPlans[i].id + " failed: " + ex.what());
            } catch (...) {
                undo(topLevelObjects);
                fail(mPlans[i].element, "awakeFromNib of " + mPlans[i].id + " failed");
            }
        }
    }

private:
    // Sets the owner's connected outlets to null and cuts as many entries off the end of the list
    // as connect() added. Entries that were there before stay, provided the added ones are still
    // last.
    void undo(std::vector<std::unique_ptr<NSObject>>* topLevelObjects) {
        for (const HWClass::Outlet* o : mOwnerOutlets)
            if (o) o->connect(*mOwner, nullptr);
        if (topLevelObjects) topLevelObjects->resize(topLevelObjects->size() - mListed);
    }

    // Index -1 stands for the owner throughout the loader.
    NSObject* objectAt(int i) const { return i < 0 ? mOwner : mObjects[i]; }
    std::string classNameAt(int i) const {
        if (i >= 0) return mPlans[i].cls->name();
        return mOwner && mOwner->getClass() ? mOwner->getClass()->name() : "owner";
    }

    // Allows child elements, comments and blank text, such as the indentation between tags. Other
    // text or node kinds are refused.
    void noText(const tinyxml2::XMLElement* e) {
        for (const tinyxml2::XMLNode* n = e->FirstChild(); n; n = n->NextSibling())
            if (const tinyxml2::XMLText* t = n->ToText()) {
                const char* v = t->Value();
                if (v && std::strspn(v, " \t\r\n") != std::strlen(v))
                    fail(e, std::string("text inside <") + e->Name() + ">");
            } else if (!n->ToElement() && !n->ToComment()) {
                fail(e, std::string("unexpected content inside <") + e->Name() + ">");
            }
    }

    // Reads one object and then its children by recursion. The plan is stored before the children
    // are read, so a parent's index is lower than theirs. Depth starts at 1 for a top-level
    // object, so 32 levels pass and the 33rd fails.
    void object(const tinyxml2::XMLElement* e, int parent, int depth) {
        if (depth > kMaxDepth) fail(e, "views nested more than 32 deep");
        if (mPlans.size() >= kMaxObjects) fail(e, "more than 4096 objects");
        ObjectPlan plan;
        plan.element = e;
        plan.parent = parent;
        const char* id = e->Attribute("id");
        const char* cls = e->Attribute("class");
        if (!isName(id)) fail(e, "<object> wants an id of letters, digits and '_'");
        if (std::strcmp(id, kOwner) == 0) fail(e, "the id \"owner\" names the File's Owner");
        if (mIds.count(id)) fail(e, std::string("id ") + id + " is used twice");
        if (!cls || !*cls) fail(e, std::string("object ") + id + " names no class");
        plan.id = id;
        plan.cls = mClasses.classNamed(cls);
        if (!plan.cls) fail(e, std::string("unknown class ") + cls);
        if (parent >= 0 && !plan.cls->isViewClass())
            fail(e, std::string("object ") + id + " lies inside a view but is no view");
        for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
            std::string name = a->Name();
            if (name == "id" || name == "class") continue;
            if (name == "frame") {
                if (!plan.cls->isViewClass())
                    fail(e, std::string("object ") + id + " is no view and has no frame");
                if (!readFrame(a->Value(), plan.frame))
                    fail(e, std::string("frame \"") + a->Value() +
                                "\" is not x y width height (finite, sizes not negative)");
                continue;
            }
            // Attributes other than id, class and frame must name a property of the class; the
            // value itself is judged later, by the setter in make().
            const HWClass::Property* p = plan.cls->propertyNamed(name);
            if (!p) fail(e, "class " + plan.cls->name() + " has no property " + name);
            plan.properties.push_back({p, a->Value(), e});
        }
        noText(e);
        // The children are read with this index rather than a reference, because each child adds
        // to mPlans and may move its storage.
        int index = int(mPlans.size());
        mIds[plan.id] = index;
        mPlans.push_back(std::move(plan));
        for (const tinyxml2::XMLNode* n = e->FirstChild(); n; n = n->NextSibling()) {
            const tinyxml2::XMLElement* child = n->ToElement();
            if (!child) continue;
            if (std::strcmp(child->Name(), "object") != 0)
                fail(child, std::string("unknown element <") + child->Name() + "> inside <object>");
            if (!mPlans[index].cls->isViewClass())
                fail(child, "object '" + mPlans[index].id + "' of class " +
                                mPlans[index].cls->name() + " cannot hold views");
            object(child, index, depth + 1);
        }
    }

    // Every object gets exactly one holder (the list for a top-level object no outlet takes),
    // and following holders from any object ends at the File's Owner or the list: an object
    // that owned itself, directly or through the views and objects it holds, would never be
    // freed.
    void ownership() {
        for (std::size_t k = 0; k < mConnections.size(); ++k) {
            const Connection& c = mConnections[k];
            if (!c.outlet || !c.outlet->owning) continue;
            // A nested view already belongs to its superview, and the owner is not the loader's to
            // give away.
            if (c.destination < 0 || mPlans[c.destination].parent >= 0)
                fail(c.element, "outlet " + c.name +
                                    " owns what it holds: only a "
                                    "top-level object can go into it");
            ObjectPlan& held = mPlans[c.destination];
            // The holder is still List until a first outlet claims the object, so Outlet here
            // means a second claim.
            if (held.holder == Holder::Outlet)
                fail(c.element, "object " + held.id + " goes into two owning outlets");
            held.holder = Holder::Outlet;
            held.adoption = int(k);
        }
        for (ObjectPlan& p : mPlans)
            if (p.parent >= 0) p.holder = Holder::Superview;
        // 0: not seen, 1: on the chain being followed, 2: ends well.
        std::vector<char> seen(mPlans.size(), 0);
        for (std::size_t start = 0; start < mPlans.size(); ++start) {
            int i = int(start);
            // Follows holders upward until the chain ends or meets an object seen before. If
            // object 0 is held by 1 and 1 by 0, both get marked 1 and the walk returns to 0.
            while (i >= 0 && !seen[i]) {
                seen[i] = 1;
                i = holderOf(i);
            }
            // Earlier chains are already marked 2, so a 1 can only come from the chain being
            // followed and means a ring.
            if (i >= 0 && seen[i] == 1) ringOfOwnership(i);
            // Marking the chain as ending well lets later walks stop there, so each object is
            // followed upward once.
            for (i = int(start); i >= 0 && seen[i] == 1; i = holderOf(i))
                seen[i] = 2;
        }
    }

    // The object that holds object i; -1 for the File's Owner and for the caller's list.
    int holderOf(int i) const {
        const ObjectPlan& p = mPlans[i];
        if (p.holder == Holder::Superview) return p.parent;
        // This may be -1 as well, when the owner's outlet takes the object, which ends the walk.
        if (p.holder == Holder::Outlet) return mConnections[p.adoption].source;
        return -1;
    }

    // A ring of holders passes through at least one owning outlet, as views nest as a tree.
    [[noreturn]] void ringOfOwnership(int onRing) {
        int i = onRing;
        // Steps past views held by superviews to reach an outlet that can be named in the message.
        // Its source lies on the ring too, so it is a plan index and not -1.
        while (mPlans[i].holder != Holder::Outlet)
            i = holderOf(i);
        const Connection& c = mConnections[mPlans[i].adoption];
        fail(c.element, "outlet " + c.name + " of " + mPlans[c.source].id + " makes " +
                            mPlans[i].id + " own itself");
    }

    // Turns an id into a plan index, or "owner" into -1. A missing owner is refused here, so code
    // that later meets -1 can rely on mOwner being set.
    int reference(const tinyxml2::XMLElement* e, const char* attribute) {
        const char* ref = e->Attribute(attribute);
        if (!ref || !*ref) fail(e, std::string("<") + e->Name() + "> wants " + attribute);
        if (std::strcmp(ref, kOwner) == 0) {
            if (!mOwner) fail(e, "there is no owner");
            return -1;
        }
        auto it = mIds.find(ref);
        if (it == mIds.end()) fail(e, std::string("no object with id ") + ref);
        return it->second;
    }

    // The owner's class may be null, which connection() tests before looking up outlets or
    // actions.
    Class classAt(int i) const { return i < 0 ? mOwner->getClass() : mPlans[i].cls; }

    void connection(const tinyxml2::XMLElement* e) {
        bool isOutlet = std::strcmp(e->Name(), "outlet") == 0;
        const char* allowed[] = {"object", isOutlet ? "name" : "selector",
                                 isOutlet ? "destination" : "target"};
        for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next())
            if (std::find_if(std::begin(allowed), std::end(allowed), [&](const char* n) {
                    return std::strcmp(n, a->Name()) == 0;
                }) == std::end(allowed))
                fail(e, std::string("unknown attribute ") + a->Name() + " of <" + e->Name() + ">");
        if (e->FirstChild()) fail(e, std::string("<") + e->Name() + "> has content");
        Connection c;
        c.element = e;
        c.source = reference(e, "object");
        c.destination = reference(e, isOutlet ? "destination" : "target");
        Class sourceClass = classAt(c.source);
        Class destinationClass = classAt(c.destination);
        if (isOutlet) {
            const char* name = e->Attribute("name");
            if (!isName(name)) fail(e, "<outlet> wants a name");
            c.name = name;
            // The outlet is looked up in the class, so a misspelt name fails before an object is
            // made. Whether it takes the destination is left to check().
            c.outlet = sourceClass ? sourceClass->outletNamed(name) : nullptr;
            if (!c.outlet)
                fail(e, (sourceClass ? "class " + sourceClass->name() : std::string("the owner")) +
                            " has no outlet " + name);
            // Keys look like "3.name" for an outlet and "3:action" for an action, so an outlet is
            // connected once and a control gets one action.
            std::string key = std::to_string(c.source) + "." + c.name;
            if (!mConnected.insert(key).second) fail(e, "outlet " + c.name + " is connected twice");
        } else {
            const char* selector = e->Attribute("selector");
            std::string sel = selector ? selector : "";
            if (sel.size() < 2 || sel.back() != ':' || HWActionNameFromSelector(sel).empty())
                fail(e, "selector \"" + sel + "\" is not a one-argument selector (\"name:\")");
            c.selector = sel;
            c.name = HWActionNameFromSelector(sel);
            // Only the owner is refused at this point; check() tests other sources once they
            // exist.
            if (c.source < 0) fail(e, "the owner is not a control");
            if (!destinationClass || !destinationClass->actionNamed(c.name))
                fail(e, (destinationClass ? "class " + destinationClass->name()
                                          : std::string("the owner")) +
                            " has no action " + sel);
            if (!mConnected.insert(std::to_string(c.source) + ":action").second)
                fail(e, "control " + mPlans[c.source].id + " has two actions");
        }
        mConnections.push_back(std::move(c));
    }

    // Plans and connections point to properties and outlets of this table, so it must outlive the
    // loader.
    const HWClassTable& mClasses;
    NSBundle* mBundle;
    NSObject* mOwner;
    bool mHaveTopLevelList;
    // Plans and connections keep pointers to its elements for line numbers in errors, so the
    // document stays for the whole load.
    tinyxml2::XMLDocument mDoc;
    std::vector<ObjectPlan> mPlans;
    std::map<std::string, int> mIds;
    std::vector<const tinyxml2::XMLElement*> mPending;
    std::vector<Connection> mConnections;
    std::set<std::string> mConnected;
    std::vector<std::unique_ptr<NSObject>> mMade; // every object until connect hands it over
    std::vector<NSObject*> mObjects;              // every object, in file order
    std::vector<const HWClass::Outlet*> mOwnerOutlets;
    // How many entries connect() added to the caller's list, for undo() to remove.
    std::size_t mListed = 0;
};
} // namespace

// Runs the steps in their required order and returns false with the reason in error if one raises
// a Fault. On success error is not touched, so callers should go by the return value. Other
// exceptions are not caught here and reach the caller.
bool HWNibLoad(const std::string& text, const HWClassTable& classes, NSBundle* bundle,
               NSObject* owner, std::vector<std::unique_ptr<NSObject>>* topLevelObjects,
               std::string* error) {
    try {
        // Declared before the objects' holder dies, so a failure destroys them all.
        Loader loader(classes, bundle, owner, topLevelObjects != nullptr);
        loader.parse(text);
        loader.make();
        loader.check();
        loader.connect(topLevelObjects);
        loader.awake(topLevelObjects);
        return true;
    } catch (const Fault& f) {
        if (error) *error = f.why;
        return false;
    }
}
