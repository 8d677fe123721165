// URLs: an absolute address with a scheme, checked on creation; file URLs for paths.
#pragma once
#include <CoreFoundation/CFURL.h>
#include <optional>
#include <string>

class NSURL {
public:
    // The address as given, when it is an absolute URL: a scheme (a letter, then letters,
    // digits, '+', '-', '.'), ':', and then only printable ASCII without spaces, quotes, '<',
    // '>', '\', '^', '`', '{', '|', '}' (percent escapes well formed). Nothing otherwise.
    static std::optional<NSURL> URLWithString(const std::string& text);
    // file:// and the absolute path (relative paths against the current directory).
    static NSURL fileURLWithPath(const std::string& path);
    // The same place as a Core Foundation URL (which stands for one where the two are one
    // type); nothing for null or a path that cannot be read.
    static std::optional<NSURL> URLWithCFURL(CFURLRef url);

    const std::string& absoluteString() const { return mText; }
    // Lower case, without the colon.
    const std::string& scheme() const { return mScheme; }
    // The part between "//" and the next '/', '?' or '#' (without user information and port);
    // empty when there is none.
    std::string host() const;
    bool isFileURL() const { return mScheme == "file"; }
    // For a file URL, the path (percent escapes decoded); otherwise empty.
    std::string path() const;

    bool operator==(const NSURL&) const = default;

private:
    NSURL(std::string text, std::string scheme)
        : mText(std::move(text)), mScheme(std::move(scheme)) {}
    std::string mText;
    std::string mScheme;
};
