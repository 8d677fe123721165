// XML property lists: round trips, the exact text written, and strict rejection on reading.
#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>
#include <cstring>
#include <string>

// Checks property list reading and writing by passing XML text through small string helpers. Text
// is turned into data and parsed, and written data is turned back into text for searching or for a
// second parse. Bodies are placed in a fixed valid header and plist element, so a rejected body
// fails for its own content, while whole documents are passed directly to test the outer shell.
// Parsed results belong to the caller, who must release them.
static CFDataRef Bytes(const std::string& s) {
    return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(s.data()), CFIndex(s.size()));
}
// Uses the stored length instead of looking for a terminator, so zero bytes inside the data are
// kept.
static std::string Text(CFDataRef d) {
    return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(d)),
                       size_t(CFDataGetLength(d)));
}
// Returns an object the caller must release, or null on failure. The string behind why is written
// only when an error was reported and otherwise keeps its old content.
static CFPropertyListRef Parse(const std::string& xml, std::string* why = nullptr) {
    CFDataRef d = Bytes(xml);
    CFErrorRef err = nullptr;
    CFPropertyListRef p = CFPropertyListCreateWithData(nullptr, d, 0, nullptr, &err);
    // The input is no longer needed once parsing returns, so one release here serves both success
    // and failure.
    CFRelease(d);
    if (err) {
        CFStringRef s = CFErrorCopyDescription(err);
        // Copies the text now, because the pointer belongs to s, which is released next.
        if (why) *why = CFStringGetCStringPtr(s, kCFStringEncodingUTF8);
        CFRelease(s);
        CFRelease(err);
    }
    return p;
}
// Adds no whitespace around the body, so an empty body gives a plist element with no value in it.
static std::string Wrap(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body +
           "</plist>";
}

TEST(CFPropertyList, WritesTheXMLLayout) {
    CFMutableDictionaryRef d = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                         &kCFTypeDictionaryValueCallBacks);
    SInt32 v = -5;
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt32Type, &v);
    const UInt8 raw[] = {0, 1, 2, 0xFF};
    CFDataRef data = CFDataCreate(nullptr, raw, 4);
    CFDictionarySetValue(d, CFSTR("n"), n);
    // Holds both characters that must be escaped in XML text: < becomes &lt; and & becomes &amp;.
    CFDictionarySetValue(d, CFSTR("s"), CFSTR("a<b&c"));
    CFDictionarySetValue(d, CFSTR("t"), kCFBooleanTrue);
    CFDictionarySetValue(d, CFSTR("d"), data);
    CFDataRef xml = CFPropertyListCreateData(nullptr, d, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
    ASSERT_NE(xml, nullptr);
    // Looks for separate pieces, not the whole text, so the order of the keys and the indentation
    // are left open.
    std::string text = Text(xml);
    // base64 of 00 01 02 FF is AAEC/w==
    for (const char* piece :
         {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<plist version=\"1.0\">", "<key>n</key>",
          "<integer>-5</integer>", "<string>a&lt;b&amp;c</string>", "<true/>",
          "<data>AAEC/w==</data>", "</dict>", "</plist>"})
        EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
    // Finding the pieces does not prove that the values survive. Reading the text back and
    // comparing with the original does.
    CFPropertyListRef back = Parse(text);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(CFEqual(back, d));
    for (CFTypeRef o : {CFTypeRef(d), CFTypeRef(n), CFTypeRef(data), CFTypeRef(xml), back})
        CFRelease(o);
}

TEST(CFPropertyList, ReadsEveryType) {
    // Also covers a leading plus sign, whitespace around base64 text, a comment between entries
    // and an empty dictionary.
    CFPropertyListRef p = Parse(Wrap(
        "<dict><key>a</key><array><integer>+12</integer><real>0.25</real><false/><string></string>"
        "<data>\n  TWFu\n</data></array><!-- note --><key>b</key><dict/></dict>"));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(CFGetTypeID(p), CFDictionaryGetTypeID());
    // The array is borrowed from p, as are its elements, so nothing but p is released and that
    // comes last.
    auto a =
        static_cast<CFArrayRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(p), CFSTR("a")));
    ASSERT_EQ(CFArrayGetCount(a), 5);
    SInt32 i = 0;
    EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(CFArrayGetValueAtIndex(a, 0)),
                                 kCFNumberSInt32Type, &i));
    EXPECT_EQ(i, 12);
    double r = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(CFArrayGetValueAtIndex(a, 1)), kCFNumberFloat64Type,
                     &r);
    EXPECT_EQ(r, 0.25);
    // Compares addresses, since a parsed boolean is expected to be the shared constant itself.
    EXPECT_EQ(CFArrayGetValueAtIndex(a, 2), kCFBooleanFalse);
    EXPECT_EQ(CFStringGetLength(static_cast<CFStringRef>(CFArrayGetValueAtIndex(a, 3))), 0);
    // TWFu stands for the 6-bit values 19, 22, 5 and 46, which join into the bytes 4D 61 6E.
    auto data = static_cast<CFDataRef>(CFArrayGetValueAtIndex(a, 4));
    EXPECT_EQ(Text(data), "Man"); // the classic base64 example
    CFRelease(p);
}

TEST(CFPropertyList, ADocumentTypeDeclarationIsAccepted) {
    CFPropertyListRef p =
        Parse("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n<string>x</string>\n</plist>\n");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(CFEqual(p, CFSTR("x")));
    CFRelease(p);
}

TEST(CFPropertyList, RejectsMalformedInput) {
    // A number must fill its element, so 12x, 0x10 and the space after 1.5 are refused.
    // 99999999999999999999 is beyond 64 bits (2^64 is about 1.8e19) and 1e999 is beyond a double
    // (about 1.8e308). AB= has three characters where base64 needs groups of four. The byte C3
    // opens a two-byte UTF-8 sequence, but 28 cannot continue it.
    const char* bodies[] = {
        "<dict><key>a</key></dict>",                           // key without value
        "<dict><key>a</key><true/><key>a</key><true/></dict>", // repeated key
        "<dict><string>a</string><true/></dict>",              // value where a key belongs
        "<dict>text<key>a</key><true/></dict>",                // stray text
        "<integer>12x</integer>",
        "<integer></integer>",
        "<integer>99999999999999999999</integer>",
        "<integer>0x10</integer>",
        "<real>nan</real>",
        "<real>1e999</real>",
        "<real>1.5 </real>",
        "<data>AB=C</data>",
        "<data>A</data>",
        "<data>AB==</data><true/>",
        "<data>AB*=</data>",
        "<data>AB=</data>",
        "<true>x</true>",
        "<date>2020-01-01T00:00:00Z</date>",
        "<string><b/></string>",
        "<string a=\"1\">x</string>",
        "",
        "<true/><true/>",
        "<string>\xC3\x28</string>",
    };
    for (const char* b : bodies) {
        // Fresh for each body, so a message from an earlier one cannot satisfy the check below.
        std::string why;
        CFPropertyListRef p = Parse(Wrap(b), &why);
        EXPECT_EQ(p, nullptr) << b;
        EXPECT_NE(why.find("property list: "), std::string::npos) << b;
        // An EXPECT does not leave the test, so a body accepted by mistake still has to be
        // released.
        if (p) CFRelease(p);
    }
    // These bypass Wrap because the outer shell is at fault: empty text, no closing tag, another
    // version, another root element, no markup.
    const char* documents[] = {"", "<plist version=\"1.0\"><true/>",
                               "<plist version=\"2.0\"><true/></plist>", "<other><true/></other>",
                               "not xml at all"};
    for (const char* d : documents)
        EXPECT_EQ(Parse(d), nullptr) << d;
}

TEST(CFPropertyList, NestingDeeperThan64IsRejectedBothWays) {
    std::string open, close;
    // The comma makes both appends one statement, so the two strings always hold equally many
    // tags.
    for (int i = 0; i < 64; ++i)
        open += "<array>", close += "</array>";
    CFPropertyListRef ok = Parse(Wrap(open + close));
    EXPECT_NE(ok, nullptr);
    // One more array around the 64 accepted ones makes 65 levels.
    CFPropertyListRef deep = Parse(Wrap("<array>" + open + close + "</array>"));
    EXPECT_EQ(deep, nullptr);
    if (ok) CFRelease(ok);

    // The writing side: one empty array wrapped 64 times is also 65 levels deep.
    CFMutableArrayRef inner = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    for (int i = 0; i < 64; ++i) {
        CFMutableArrayRef outer = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
        CFArrayAppendValue(outer, inner);
        // The outer array has retained it, so the local reference can go. In the end inner owns
        // the whole chain, and a single release frees it.
        CFRelease(inner);
        inner = outer;
    }
    CFErrorRef err = nullptr;
    EXPECT_EQ(CFPropertyListCreateData(nullptr, inner, kCFPropertyListXMLFormat_v1_0, 0, &err),
              nullptr);
    EXPECT_NE(err, nullptr);
    CFRelease(err);
    CFRelease(inner);
}

TEST(CFPropertyList, ObjectsWithoutPlistFormAreNotWritten) {
    // Division by zero gives infinity in IEEE arithmetic. The number object can hold it, but the
    // writer must refuse it.
    double inf = 1.0 / 0.0;
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberFloat64Type, &inf);
    CFURLRef u = CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8*>("/x"), 2, false);
    // Validity check and writer must agree on each of these, including the null object.
    for (CFTypeRef o : {CFTypeRef(n), CFTypeRef(u), CFTypeRef(nullptr)}) {
        EXPECT_EQ(CFPropertyListCreateData(nullptr, o, kCFPropertyListXMLFormat_v1_0, 0, nullptr),
                  nullptr);
        EXPECT_FALSE(CFPropertyListIsValid(o, kCFPropertyListXMLFormat_v1_0));
    }
    // The dictionary accepts any object as a key with these callbacks, so a number key is refused
    // only when the list is written.
    const void* k[] = {n};
    const void* v[] = {kCFBooleanTrue};
    CFDictionaryRef badKey = CFDictionaryCreate(nullptr, k, v, 1, &kCFTypeDictionaryKeyCallBacks,
                                                &kCFTypeDictionaryValueCallBacks);
    EXPECT_EQ(CFPropertyListCreateData(nullptr, badKey, kCFPropertyListXMLFormat_v1_0, 0, nullptr),
              nullptr);
    CFRelease(badKey);
    CFRelease(n);
    CFRelease(u);
}
