// Fonts, paragraph styles, text-attribute dictionaries, string drawing and localized formatting.
#pragma once
#include "AppKit/NSColor.h"
#include "AppKit/NSGeometry.h"
#include <map>
#include <string>
#include <variant>

struct NSFont {
    std::string familyName;
    double pointSize = 0;
    static NSFont systemFontOfSize(double size) { return NSFont{"Sans", size}; }
    bool operator==(const NSFont&) const = default;
};

enum class NSTextAlignment { Left, Center, Right };
inline constexpr NSTextAlignment NSTextAlignmentLeft = NSTextAlignment::Left;
inline constexpr NSTextAlignment NSTextAlignmentCenter = NSTextAlignment::Center;
inline constexpr NSTextAlignment NSTextAlignmentRight = NSTextAlignment::Right;

// What text wider than its rectangle does: wrap onto further lines, or stay on one line and
// be clipped.
enum class NSLineBreakMode { ByWordWrapping, ByClipping };
inline constexpr NSLineBreakMode NSLineBreakByWordWrapping = NSLineBreakMode::ByWordWrapping;
inline constexpr NSLineBreakMode NSLineBreakByClipping = NSLineBreakMode::ByClipping;

class NSParagraphStyle {
public:
    static NSParagraphStyle defaultParagraphStyle() { return {}; }
    NSTextAlignment alignment() const { return mAlignment; }
    NSLineBreakMode lineBreakMode() const { return mLineBreakMode; }
    bool operator==(const NSParagraphStyle&) const = default;

protected:
    NSTextAlignment mAlignment = NSTextAlignment::Left;
    NSLineBreakMode mLineBreakMode = NSLineBreakMode::ByWordWrapping;
};

class NSMutableParagraphStyle : public NSParagraphStyle {
public:
    NSMutableParagraphStyle() = default;
    explicit NSMutableParagraphStyle(const NSParagraphStyle& from) : NSParagraphStyle(from) {}
    void setAlignment(NSTextAlignment a) { mAlignment = a; }
    void setLineBreakMode(NSLineBreakMode mode) { mLineBreakMode = mode; }
};

extern const char* const NSFontAttributeName;
extern const char* const NSParagraphStyleAttributeName;
extern const char* const NSForegroundColorAttributeName;

// Text attributes by name; a missing entry takes the toolkit's default (12-point system font,
// left alignment, word wrapping, black).
class NSDictionary {
public:
    using Value = std::variant<NSFont, NSParagraphStyle, NSColor>;
    void setObject(const Value& value, const std::string& key) { mEntries[key] = value; }
    const Value* objectForKey(const std::string& key) const;
    std::size_t count() const { return mEntries.size(); }

    NSFont font() const;
    NSTextAlignment alignment() const;
    NSLineBreakMode lineBreakMode() const;
    NSColor foregroundColor() const;

private:
    std::map<std::string, Value> mEntries;
};

// Draws text into r of the current context with the attributes, starting at r's top edge and
// clipped to r: wrapped to r's width, or with NSLineBreakByClipping on one line, aligned within
// r (text wider than r shows its start, its end or its middle, as the alignment has it).
void NSStringDrawInRect(const std::string& text, NSRect r, const NSDictionary& attributes);
// The size of text laid out on one line with the attributes (sizeWithAttributes:), as
// NSStringDrawInRect draws it: the width of its advance and the height of its line. Zero for
// text that is not UTF-8.
NSSize NSStringSizeWithAttributes(const std::string& text, const NSDictionary& attributes);
// The insertion point after the end of text as NSStringDrawInRect lays it out in r.
void HWStringDrawCaretInRect(const std::string& text, NSRect r, const NSDictionary& attributes);

// printf-style formatting whose decimal separator follows the user's locale
// (localizedStringWithFormat:).
std::string NSStringLocalizedWithFormat(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
// The decimal separator in use: the user's (LC_ALL, LC_NUMERIC, LANG), or in the test build
// one a test set (testing/AppKit/HWAppKitTesting.h).
std::string NSLocaleDecimalSeparator();
