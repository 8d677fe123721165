// Bundles: a folder with Contents/Info, Contents/Linux/<executable>, Contents/Resources.
//
// Contents/Info is UTF-8 text, one entry per line: `Key = Value`. Keys are letters, digits,
// '.', '_' and '-', starting with a letter; the value is the rest of the line with the
// spaces around it removed and must not be empty. Blank lines and lines whose first
// non-space character is '#' are ignored. A line of any other form, a repeated key, a
// control character or a file over 64 KiB makes the bundle invalid. CFBundleIdentifier is
// required.
#pragma once
#include "CoreFoundation/CFDictionary.h"
#include "CoreFoundation/CFURL.h"

using CFBundleRef = struct __CFBundle*;

extern "C" {
extern const CFStringRef kCFBundleIdentifierKey; // "CFBundleIdentifier"
extern const CFStringRef kCFBundleExecutableKey; // "CFBundleExecutable"
extern const CFStringRef kCFBundleNameKey;       // "CFBundleName"
extern const CFStringRef kCFBundleVersionKey;    // "CFBundleVersion"

CFTypeID CFBundleGetTypeID(void);
// Reads the folder's Contents/Info and registers the bundle under its identifier, unless a
// bundle with that identifier is registered already (the first stays). A folder that was
// made into a bundle before gives that bundle again, retained. Null when Info is missing
// or malformed.
CFBundleRef CFBundleCreate(CFAllocatorRef alloc, CFURLRef bundleURL);
// The registered bundle with this identifier, not retained; null when there is none.
CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID);
CFStringRef CFBundleGetIdentifier(CFBundleRef bundle);
CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);
CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle);
// Contents/Linux/<CFBundleExecutable>; null without that entry.
CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle);
// The entries of Info as strings, not retained.
CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle);
CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key);
// Contents/Resources[/subDirName]/name[.type] when it exists on disk (a file or a folder);
// null otherwise. A name or type that contains '/' or is "." or ".." finds nothing.
CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName,
                                 CFStringRef resourceType, CFStringRef subDirName);

// Stand-in extension: CFBundleCreate that says why it failed (*outError, one line, which
// the caller releases).
CFBundleRef HWBundleCreateWithError(CFURLRef bundleURL, CFStringRef* outError);
}
