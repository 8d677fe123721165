// The toolkit's own class table, with the properties an interface resource may set.
#include "AppKit/NSBox.h"
#include "AppKit/NSBundle.h"
#include "AppKit/NSButton.h"
#include "AppKit/NSImageView.h"
#include "AppKit/NSSlider.h"
#include "AppKit/NSTextField.h"
#include <charconv>
#include <cmath>

namespace {
// Only the exact lower-case words are accepted. On failure v keeps its old value and why gets the
// reason.
bool flag(const std::string& text, bool& v, std::string& why) {
    if (text == "yes" || text == "no") {
        v = text == "yes";
        return true;
    }
    why = "not yes or no";
    return false;
}

// Accepts the text only if the whole of it is one finite number. For "12px" the parse stops at the
// p, so end differs from last and the text is refused; "inf" parses but fails the isfinite test.
// As from_chars skips neither blanks nor a plus sign, " 5" and "+5" are refused too. v may have
// been written even when the result is false ("12px" leaves 12 in it), so use it only after true.
bool number(const std::string& text, double& v, std::string& why) {
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars ignores the locale, so "1.5" reads the same whatever the user's decimal separator
    // is.
    auto [end, ec] = std::from_chars(first, last, v);
    if (text.empty() || ec != std::errc() || end != last || !std::isfinite(v)) {
        why = "not a finite number";
        return false;
    }
    return true;
}

// Turns a member function taking a bool into a property setter that works on text. The object is
// touched only after the text has parsed, so a bad value leaves it as it was and why says what was
// wrong.
template <class T> auto setFlag(void (T::*set)(bool)) {
    return [set](T& o, const std::string& text, NSBundle*, std::string& why) {
        bool v = false;
        if (!flag(text, v, why)) return false;
        (o.*set)(v);
        return true;
    };
}

// As setFlag, but for numbers. The text is always parsed as a double and then converted to V, the
// setter's own parameter type, so a setter taking a float gets the narrowed value.
template <class T, class V> auto setNumber(void (T::*set)(V)) {
    return [set](T& o, const std::string& text, NSBundle*, std::string& why) {
        double v = 0;
        if (!number(text, v, why)) return false;
        (o.*set)(V(v));
        return true;
    };
}

template <class T> auto setText(void (T::*set)(const std::string&)) {
    return [set](T& o, const std::string& text, NSBundle*, std::string&) {
        (o.*set)(text);
        return true;
    };
}

template <class T> struct Choice {
    const char* name;
    T value;
};

// The returned setter keeps a reference to the array, not a copy, so choices must live as long as
// the setter does; the tables below have static storage for that reason. Names must match exactly,
// case included. For an unknown button type, why becomes "not one of momentaryPushIn pushOnPushOff
// switch".
template <class T, class V, std::size_t N>
auto setChoice(void (T::*set)(V), const Choice<V> (&choices)[N]) {
    return [set, &choices](T& o, const std::string& text, NSBundle*, std::string& why) {
        for (const auto& c : choices)
            if (text == c.name) {
                (o.*set)(c.value);
                return true;
            }
        why = "not one of";
        for (const auto& c : choices)
            why += std::string(" ") + c.name;
        return false;
    };
}

const Choice<NSButtonType> kButtonTypes[] = {{"momentaryPushIn", NSButtonType::MomentaryPushIn},
                                             {"pushOnPushOff", NSButtonType::PushOnPushOff},
                                             {"switch", NSButtonType::Switch}};
const Choice<NSTextAlignment> kAlignments[] = {{"left", NSTextAlignment::Left},
                                               {"center", NSTextAlignment::Center},
                                               {"right", NSTextAlignment::Right}};

// The one setter here that needs the bundle, as its text names a resource rather than holding a
// value. Without a bundle the path stays empty and the picture is reported as missing. The view's
// present image is replaced only once the new one has been read.
bool setImage(NSImageView& view, const std::string& name, NSBundle* bundle, std::string& why) {
    std::string path = bundle ? bundle->pathForResource(name, "png") : std::string();
    if (path.empty()) {
        why = "no picture " + name + ".png among the bundle's resources";
        return false;
    }
    auto image = NSImage::initWithContentsOfFile(path);
    if (!image) {
        why = path + " is not a readable PNG";
        return false;
    }
    view.setImage(std::move(image));
    return true;
}

// Any value but zero means on, so 0.5 and -1 both give NSControlStateValueOn. The button's type
// can still override this.
void setState(NSButton& b, double v) {
    b.setState(v != 0 ? NSControlStateValueOn : NSControlStateValueOff);
}

void fill(HWClassTable& t) {
    t.addClass<NSObject>("NSObject", "");
    t.addClass<NSView>("NSView", "NSObject").property("hidden", setFlag(&NSView::setHidden));
    t.addClass<NSControl>("NSControl", "NSView")
        .property("enabled", setFlag(&NSControl::setEnabled))
        .property("continuous", setFlag(&NSControl::setContinuous))
        .property("floatValue", setNumber(&NSControl::setFloatValue), 1)
        .property("stringValue", setText(&NSControl::setStringValue), 1);
    t.addClass<NSSlider>("NSSlider", "NSControl")
        .property("minValue", setNumber(&NSSlider::setMinValue), -1)
        .property("maxValue", setNumber(&NSSlider::setMaxValue), -1);
    // The state depends on the type: NSButton::setState turns every value into off while the
    // button is a MomentaryPushIn, and changing to that type clears the state. A state applied
    // before its buttonType could therefore be lost.
    t.addClass<NSButton>("NSButton", "NSControl")
        .property("title", setText(&NSButton::setTitle))
        .property("buttonType", setChoice(&NSButton::setButtonType, kButtonTypes), -1)
        .property("state", [](NSButton& b, const std::string& text, NSBundle*, std::string& why) {
            double v = 0;
            if (!number(text, v, why)) return false;
            setState(b, v);
            return true;
        });
    t.addClass<NSTextField>("NSTextField", "NSControl")
        .property("editable", setFlag(&NSTextField::setEditable))
        .property("bezeled", setFlag(&NSTextField::setBezeled))
        .property("drawsBackground", setFlag(&NSTextField::setDrawsBackground))
        .property("alignment", setChoice(&NSTextField::setAlignment, kAlignments))
        .property("fontSize", setNumber(&NSTextField::setFontSize))
        .property("numeric", setFlag(&NSTextField::setNumeric));
    t.addClass<NSBox>("NSBox", "NSView")
        .property("title", setText(&NSBox::setTitle))
        .property("transparent", setFlag(&NSBox::setTransparent));
    t.addClass<NSImageView>("NSImageView", "NSView").property("image", setImage);
}
} // namespace

const HWClassTable& HWToolkitClasses() {
    // The static is initialised once, even if several threads make the first call together. The
    // table is filled completely before the pointer is stored, and callers get only const access
    // to it.
    static const HWClassTable* table = [] {
        auto* t = new HWClassTable(
            HWClassTable::Toolkit{}); // lives for the process, as its classes' objects may
        fill(*t);
        return t;
    }();
    return *table;
}
