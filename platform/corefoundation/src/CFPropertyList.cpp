// XML property lists, read and written with tinyxml2. The reader is strict: anything it
// does not recognise is an error, never guessed at.
#include "CFRuntime.h"
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <tinyxml2.h>

// The top object counts as depth 1 and an array or dictionary adds one for what it holds, so 64
// levels pass and the 65th fails. The bound ends the recursion in Writer::Write and Reader::Read,
// also for a container that holds itself. Both error messages spell the number out, so they must
// change with it.
static constexpr int kMaxDepth = 64;

namespace {
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs up to three bytes into 24 bits and cuts them into four sextets, with '=' where no input
// byte stands behind one. The single byte 0x4D gives v = 0x4D0000 and sextets 19 and 16, hence
// "TQ==". Empty input gives an empty string.
std::string Base64Encode(const std::vector<UInt8>& in) {
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        UInt32 v = UInt32(in[i]) << 16;
        if (i + 1 < in.size()) v |= UInt32(in[i + 1]) << 8;
        if (i + 2 < in.size()) v |= in[i + 2];
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += i + 1 < in.size() ? kBase64[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? kBase64[v & 63] : '=';
    }
    return out;
}

// Whitespace anywhere is skipped; '=' padding only at the end; unused bits must be zero.
bool Base64Decode(const std::string& text, std::vector<UInt8>& out) {
    std::vector<UInt8> sextets;
    size_t pad = 0;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        if (c == '=') {
            ++pad;
            continue;
        }
        // strchr would match the table's terminating zero, so a zero byte is turned away before
        // the search.
        const char* at = c ? std::strchr(kBase64, c) : nullptr;
        // A table character that follows a '=' fails here, which is what keeps padding at the end.
        if (!at || pad) return false;
        sextets.push_back(UInt8(at - kBase64));
    }
    // Without padding the count must be a multiple of four. Two sextets need "==" and three need
    // "="; a lone sextet cannot carry a whole byte, and no padding makes it pass.
    if ((sextets.size() + pad) % 4 != 0 || pad > 2 || (pad && sextets.size() % 4 != 4 - pad))
        return false;
    UInt32 acc = 0;
    int bits = 0;
    // Between rounds acc keeps just the bits not yet written out, fewer than eight, so it cannot
    // overflow. "TQ==" brings 19 and 16: acc is 1232 with 12 bits, out gets 1232 >> 4 = 77 and the
    // 4 bits left are zero. "TR==" leaves a 1 there and is refused below.
    for (UInt8 v : sextets) {
        acc = (acc << 6) | v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(UInt8(acc >> bits));
            acc &= (1u << bits) - 1;
        }
    }
    return acc == 0;
}

// Write feeds the printer as it recurses through the value. After a failure some elements stay
// open, so the caller must drop the printer's text and use error alone.
struct Writer {
    tinyxml2::XMLPrinter printer;
    std::string error;

    bool Write(CFTypeRef v, int depth) {
        if (depth > kMaxDepth) return Fail("nesting deeper than 64");
        CFTypeID t = v ? CFGetTypeID(v) : 0;
        if (t == kHWTypeString) {
            std::string s = HWStringText(v);
            if (!HWValidUTF8(s)) return Fail("a string is not valid UTF-8");
            Element("string", s.c_str());
        } else if (t == kHWTypeNumber) {
            const auto* n = static_cast<const __CFNumber*>(HWObject(v));
            if (n->mIsFloat) {
                if (!std::isfinite(n->mDouble)) return Fail("a real is not finite");
                char buf[40];
                // Seventeen significant digits bring a double back unchanged when it is read
                // again: 0.1 goes out as 0.10000000000000001. The longest result, 24 characters,
                // fits the buffer.
                std::snprintf(buf, sizeof buf, "%.17g", n->mDouble);
                Element("real", buf);
            } else {
                Element("integer", std::to_string(n->mInt).c_str());
            }
        } else if (t == kHWTypeBoolean) {
            // The value is the element's name, so the element stays empty, as Reader::Read
            // demands.
            printer.OpenElement(CFBooleanGetValue(static_cast<CFBooleanRef>(v)) ? "true" : "false");
            printer.CloseElement();
        } else if (t == kHWTypeData) {
            Element("data",
                    Base64Encode(static_cast<const __CFData*>(HWObject(v))->mBytes).c_str());
        } else if (t == kHWTypeArray) {
            const auto* a = static_cast<const __CFArray*>(HWObject(v));
            printer.OpenElement("array");
            for (const void* e : a->mValues)
                if (!Write(e, depth + 1)) return false;
            printer.CloseElement();
        } else if (t == kHWTypeDictionary) {
            const auto* d = static_cast<const __CFDictionary*>(HWObject(v));
            printer.OpenElement("dict");
            // A key and its value go out as neighbouring elements, the pairing Reader::Read relies
            // on. The key is checked before anything of the pair is written.
            for (const auto& [k, e] : d->mEntries) {
                if (!k || CFGetTypeID(k) != kHWTypeString)
                    return Fail("a dictionary key is not a string");
                std::string key = HWStringText(k);
                if (!HWValidUTF8(key)) return Fail("a key is not valid UTF-8");
                Element("key", key.c_str());
                if (!Write(e, depth + 1)) return false;
            }
            printer.CloseElement();
        } else {
            return Fail("an object that has no property-list form");
        }
        return true;
    }
    // PushText escapes markup characters such as & and <. The compact close asks the printer for
    // no line break of its own, which a reader could take for text.
    void Element(const char* name, const char* text) {
        printer.OpenElement(name);
        printer.PushText(text);
        printer.CloseElement(true);
    }
    bool Fail(const char* why) {
        error = why;
        return false;
    }
};

struct Reader {
    std::string error;

    // Returns null so that Read can leave in one statement. The innermost failure is recorded
    // first, and a later one cannot replace it.
    CFTypeRef Fail(const std::string& why) {
        if (error.empty()) error = why;
        return nullptr;
    }

    // All text of e, which must hold no child elements.
    bool Text(const tinyxml2::XMLElement* e, std::string& out) {
        out.clear();
        for (const tinyxml2::XMLNode* n = e->FirstChild(); n; n = n->NextSibling()) {
            if (n->ToElement()) return false;
            if (const tinyxml2::XMLText* t = n->ToText()) out += t->Value();
        }
        return HWValidUTF8(out);
    }

    // The next element child, skipping comments; false when any other node (text) is there.
    static bool Blank(const char* s) {
        for (; *s; ++s)
            if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r') return false;
        return true;
    }
    bool OnlyElements(const tinyxml2::XMLElement* e) {
        for (const tinyxml2::XMLNode* n = e->FirstChild(); n; n = n->NextSibling()) {
            if (n->ToElement() || n->ToComment()) continue;
            // White space between child tags is let through as layout, but a CDATA section is
            // refused even when blank.
            if (const tinyxml2::XMLText* t = n->ToText(); t && !t->CData() && Blank(t->Value()))
                continue;
            return false;
        }
        return true;
    }

    // Returns a reference the caller must release, or null with error set. Containers call it
    // again for their children with depth + 1.
    CFTypeRef Read(const tinyxml2::XMLElement* e, int depth) {
        if (depth > kMaxDepth) return Fail("nesting deeper than 64");
        std::string name = e->Name(), text;
        if (e->FirstAttribute()) return Fail("<" + name + "> has attributes");
        if (name == "string") {
            if (!Text(e, text)) return Fail("<string> holds markup or invalid UTF-8");
            return HWStringCreate(text);
        }
        if (name == "integer") {
            if (!Text(e, text) || text.empty()) return Fail("<integer> is empty or holds markup");
            const char* s = text.c_str();
            size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
            if (text.size() == i) return Fail("<integer> '" + text + "' is not a decimal integer");
            // strtoll alone would skip leading blanks and stop quietly at a stray character, so
            // "12x" would pass as 12. One sign is allowed in front, but not a sign alone.
            for (size_t k = i; k < text.size(); ++k)
                if (s[k] < '0' || s[k] > '9')
                    return Fail("<integer> '" + text + "' is not a decimal integer");
            // strtoll reports overflow through errno and leaves it alone on success, so an old
            // ERANGE must be cleared first. 9223372036854775808 is one too large and fails.
            errno = 0;
            long long v = std::strtoll(s, nullptr, 10);
            if (errno == ERANGE) return Fail("<integer> " + text + " is out of range");
            return new __CFNumber(SInt64(v));
        }
        if (name == "real") {
            if (!Text(e, text) || text.empty()) return Fail("<real> is empty or holds markup");
            char* end = nullptr;
            errno = 0;
            double v = std::strtod(text.c_str(), &end);
            // Comparing end with the text's end refuses trailing characters. strtod takes "inf"
            // and "nan" and turns "1e999" into infinity, which isfinite stops, and it skips
            // leading blanks, which the search finds.
            if (end != text.c_str() + text.size() || !std::isfinite(v) ||
                text.find_first_of(" \t\n\r") != std::string::npos)
                return Fail("<real> '" + text + "' is not a finite number");
            return new __CFNumber(v);
        }
        if (name == "true" || name == "false") {
            // Even a comment inside the element counts as content here.
            if (e->FirstChild()) return Fail("<" + name + "> is not empty");
            // These are shared constants handed out without a retain, while the containers below
            // release what they read. The code relies on the constants outliving such a release.
            return name == "true" ? kCFBooleanTrue : kCFBooleanFalse;
        }
        if (name == "data") {
            std::vector<UInt8> bytes;
            if (!Text(e, text) || !Base64Decode(text, bytes)) return Fail("<data> is not base64");
            return new __CFData(std::move(bytes), false);
        }
        if (name == "array") {
            // Checked up front because the element walk below steps over text without reporting
            // it.
            if (!OnlyElements(e)) return Fail("<array> holds text");
            auto* a = new __CFArray(&kCFTypeArrayCallBacks, false, 0);
            for (const tinyxml2::XMLElement* c = e->FirstChildElement(); c;
                 c = c->NextSiblingElement()) {
                CFTypeRef v = Read(c, depth + 1);
                if (!v) {
                    // Releasing the half-built array also lets go of the elements already
                    // appended.
                    CFRelease(a);
                    return nullptr;
                }
                // The array's callbacks take a reference of their own, so the one from Read is
                // given back right after.
                a->Append(v);
                CFRelease(v);
            }
            return a;
        }
        if (name == "dict") {
            if (!OnlyElements(e)) return Fail("<dict> holds text");
            auto* d = new __CFDictionary(&kCFTypeDictionaryKeyCallBacks,
                                         &kCFTypeDictionaryValueCallBacks, false);
            // Children are taken in pairs: c stands on the key and ve on the value, then c moves
            // to ve and the loop's step reaches the next key. With key, string, key, true, the
            // keys are met at positions 0 and 2.
            for (const tinyxml2::XMLElement* c = e->FirstChildElement(); c;
                 c = c->NextSiblingElement()) {
                std::string key;
                if (std::string(c->Name()) != "key" || c->FirstAttribute() || !Text(c, key)) {
                    CFRelease(d);
                    return Fail("<dict> entry without a proper <key>");
                }
                const tinyxml2::XMLElement* ve = c->NextSiblingElement();
                if (!ve) {
                    CFRelease(d);
                    return Fail("<dict> key '" + key + "' has no value");
                }
                CFStringRef k = HWStringCreate(key);
                // A repeated key is an error rather than a replacement, and is looked for before
                // its value is read.
                if (d->Find(k) >= 0) {
                    CFRelease(k);
                    CFRelease(d);
                    return Fail("<dict> repeats key '" + key + "'");
                }
                CFTypeRef v = Read(ve, depth + 1);
                if (!v) {
                    CFRelease(k);
                    CFRelease(d);
                    return nullptr;
                }
                d->Set(k, v);
                CFRelease(k);
                CFRelease(v);
                c = ve;
            }
            return d;
        }
        return Fail("unknown element <" + name + ">");
    }
};
} // namespace

extern "C" CFDataRef CFPropertyListCreateData(CFAllocatorRef, CFPropertyListRef plist,
                                              CFPropertyListFormat format, CFOptionFlags,
                                              CFErrorRef* error) {
    // Cleared first, so that after success the caller does not find a stale pointer.
    if (error) *error = nullptr;
    if (format != kCFPropertyListXMLFormat_v1_0) {
        HWSetError(error, kCFPropertyListWriteStreamError,
                   "property list: only the XML format is written");
        return nullptr;
    }
    Writer w;
    w.printer.PushDeclaration("xml version=\"1.0\" encoding=\"UTF-8\"");
    w.printer.OpenElement("plist");
    w.printer.PushAttribute("version", "1.0");
    if (!w.Write(plist, 1)) {
        HWSetError(error, kCFPropertyListWriteStreamError, "property list: " + w.error);
        return nullptr;
    }
    w.printer.CloseElement();
    // The buffer belongs to w.printer and ends with this function, so the bytes must be copied,
    // which CFDataCreate does. CStrSize counts the terminating zero, hence the minus one.
    const char* s = w.printer.CStr();
    return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(s),
                        CFIndex(w.printer.CStrSize() - 1));
}

extern "C" CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef, CFDataRef data,
                                                          CFPropertyListMutabilityOptions,
                                                          CFPropertyListFormat* format,
                                                          CFErrorRef* error) {
    if (error) *error = nullptr;
    auto fail = [&](const std::string& why) -> CFPropertyListRef {
        HWSetError(error, kCFPropertyListReadCorruptError, "property list: " + why);
        return nullptr;
    };
    const __CFData* d = HWCast<__CFData>(data, kHWTypeData);
    if (!d) return fail("no data");
    // The size limit comes before parsing, so an oversized input costs no parse.
    if (d->mBytes.size() > size_t(kHWPropertyListMaxBytes)) return fail("larger than 16 MiB");
    if (d->mBytes.empty()) return fail("empty");
    // Entities such as &amp; are decoded, and runs of spaces and line breaks within text are not
    // collapsed.
    tinyxml2::XMLDocument doc(true, tinyxml2::PRESERVE_WHITESPACE);
    if (doc.Parse(reinterpret_cast<const char*>(d->mBytes.data()), d->mBytes.size()) !=
        tinyxml2::XML_SUCCESS)
        return fail(std::string("malformed XML (") + doc.ErrorName() + ")");
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (!root || std::string(root->Name()) != "plist")
        return fail("the root element is not <plist>");
    // The parser accepts several top-level elements, so a second one has to be looked for here.
    if (root->NextSiblingElement()) return fail("more than one root element");
    // A <plist> without attributes passes too, but a version that is present must be exactly 1.0.
    for (const tinyxml2::XMLAttribute* a = root->FirstAttribute(); a; a = a->Next())
        if (std::string(a->Name()) != "version" || std::string(a->Value()) != "1.0")
            return fail("<plist> attributes other than version=\"1.0\"");
    Reader r;
    if (!r.OnlyElements(root)) return fail("<plist> holds text");
    const tinyxml2::XMLElement* top = root->FirstChildElement();
    if (!top || top->NextSiblingElement()) return fail("<plist> must hold exactly one object");
    CFPropertyListRef v = r.Read(top, 1);
    if (!v) return fail(r.error);
    // Written on success alone; after a failure the caller's variable keeps its old value.
    if (format) *format = kCFPropertyListXMLFormat_v1_0;
    return v;
}

// Runs the writer in full and throws the text away, so the answer follows the same rules as
// CFPropertyListCreateData. The cost is that of writing the whole value.
extern "C" Boolean CFPropertyListIsValid(CFPropertyListRef plist, CFPropertyListFormat format) {
    if (format != kCFPropertyListXMLFormat_v1_0) return false;
    Writer w;
    return w.Write(plist, 1);
}
