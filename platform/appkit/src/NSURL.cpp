// URLs checked on creation, and file URLs.
#include "AppKit/NSURL.h"
#include <cctype>
#include <cstring>
#include <unistd.h>

namespace {
// Creates URLs from text, file paths or Core Foundation URLs, and takes host and path out of them
// again. URLWithString rejects text with a malformed scheme, forbidden characters or broken
// escapes; fileURLWithPath escapes whatever a path may not hold, and path undoes that. host and
// path rely on mScheme being as long as the scheme in mText.
bool hexDigit(char c) {
    return std::isxdigit(static_cast<unsigned char>(c));
}

// Expects a character that hexDigit accepts: 'F' is lowered to 'f' and gives 5 + 10 = 15.
int hexValue(char c) {
    return std::isdigit(static_cast<unsigned char>(c))
               ? c - '0'
               : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
}

std::string escapePath(const std::string& path) {
    // '%', '?' and '#' are left out on purpose: "100%" must become "100%25", and a bare '?' or '#'
    // would end the path when it is read back.
    static const char* kept = "/-._~!$&'()*+,;=:@";
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr(kept, c)) {
            out += char(c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}
} // namespace

std::optional<NSURL> NSURL::URLWithString(const std::string& text) {
    std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
        scheme += char(std::tolower(c));
    }
    for (std::size_t i = colon + 1; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Bytes outside printable ASCII are refused, so other characters must already be escaped
        // by the caller.
        if (c <= 0x20 || c >= 0x7f || std::strchr("\"<>\\^`{|}", c)) return std::nullopt;
        if (c == '%' && (i + 2 >= text.size() || !hexDigit(text[i + 1]) || !hexDigit(text[i + 2])))
            return std::nullopt;
    }
    return NSURL(text, scheme);
}

NSURL NSURL::fileURLWithPath(const std::string& path) {
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/') {
        char buf[4096];
        // A relative path is joined to the working directory, or to the root if that cannot be
        // read. Nothing is normalised, so ".." stays in the path.
        std::string cwd = getcwd(buf, sizeof buf) ? buf : "/";
        absolute = cwd + (cwd.back() == '/' ? "" : "/") + path;
    }
    return NSURL("file://" + escapePath(absolute), "file");
}

std::optional<NSURL> NSURL::URLWithCFURL(CFURLRef url) {
    char buf[4096];
    if (!url ||
        !CFURLGetFileSystemRepresentation(url, true, reinterpret_cast<UInt8*>(buf), sizeof buf))
        return std::nullopt;
    return fileURLWithPath(buf);
}

std::string NSURL::host() const {
    std::size_t start = mScheme.size() + 1;
    // Without "//" after the scheme there is no authority, and so no host.
    if (mText.compare(start, 2, "//") != 0) return {};
    start += 2;
    std::size_t end = mText.find_first_of("/?#", start);
    std::string authority = mText.substr(start, end == std::string::npos ? end : end - start);
    // Drops user information; the last '@' counts.
    if (std::size_t at = authority.rfind('@'); at != std::string::npos)
        authority = authority.substr(at + 1);
    // A bracketed IPv6 address contains colons itself, so it is cut at the bracket: "[::1]:8080"
    // gives "[::1]", brackets included.
    if (!authority.empty() && authority[0] == '[') {
        std::size_t close = authority.find(']');
        return close == std::string::npos ? std::string() : authority.substr(0, close + 1);
    }
    return authority.substr(0, authority.find(':'));
}

std::string NSURL::path() const {
    if (!isFileURL()) return {};
    std::size_t start = mScheme.size() + 1;
    if (mText.compare(start, 2, "//") == 0) {
        start = mText.find('/', start + 2);
        if (start == std::string::npos) return "/";
    }
    // The query and fragment are cut off before decoding, so an escaped "%3F" remains part of the
    // path.
    std::size_t end = mText.find_first_of("?#", start);
    std::string raw = mText.substr(start, end == std::string::npos ? end : end - start);
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && i + 2 < raw.size() + 0 && hexDigit(raw[i + 1]) &&
            hexDigit(raw[i + 2])) {
            // "%41" gives 4 * 16 + 1 = 65, the letter 'A'. An incomplete escape is copied as it
            // stands.
            out += char(hexValue(raw[i + 1]) * 16 + hexValue(raw[i + 2]));
            i += 2;
        } else {
            out += raw[i];
        }
    }
    return out;
}
