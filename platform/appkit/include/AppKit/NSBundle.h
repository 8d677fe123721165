// Bundles on the Core Foundation bundle registry: by identifier, by folder, by class; their
// resources, their code and its class table, and the interface resources they carry.
#pragma once
#include "AppKit/NSObject.h"
#include <memory>
#include <string>
#include <vector>

class NSURL;
struct __CFBundle;

class NSBundle {
public:
    // The registered bundle with this identifier, or null; the object lives as long as the process.
    static NSBundle* bundleWithIdentifier(const std::string& identifier);
    // The bundle in this folder (registered with the platform on first use), or null when it is
    // not one; *error, when given, says why.
    static NSBundle* bundleWithPath(const std::string& path, std::string* error = nullptr);
    // The same for a file URL.
    static NSBundle* bundleWithURL(const NSURL& url, std::string* error = nullptr);
    // The bundle whose class table holds cls; null for the toolkit's own classes and for null.
    static NSBundle* bundleForClass(Class cls);

    // The full path of name.type among the bundle's resources, or empty when there is none.
    std::string pathForResource(const std::string& name, const std::string& type) const;
    const std::string& bundleIdentifier() const { return mIdentifier; }
    const std::string& bundlePath() const { return mPath; }

    // Opens the executable named by CFBundleExecutable and fills the class table from the
    // function it exports (HWRegisterBundleClasses). Once loaded, the code stays for the
    // process's life. False, with the reason, when there is no executable, it does not open,
    // it lacks the function or the table it fills is faulty; a failed load may be retried.
    bool load(std::string* error = nullptr);
    bool isLoaded() const { return mLoaded; }
    // The class of this name that the bundle offers (loading its code first), or null.
    Class classNamed(const std::string& name);
    // The bundle's table, empty until the code is loaded.
    const HWClassTable& classTable() const { return *mClasses; }

    // Loads the interface resource name (Resources/name.xml, see NSNib.h) with owner as its
    // File's Owner: makes its objects, sets their properties, connects outlets and actions and
    // sends awakeFromNib. All or nothing (see NSNib.h): on failure no object remains and the
    // owner's outlets are as they were, or empty. Objects at the top of the resource go into
    // topLevelObjects when it is given; otherwise each must be taken by an owning outlet. Classes
    // come from this bundle's table (its code is loaded first), then the toolkit's.
    bool loadNibNamed(const std::string& name, NSObject* owner,
                      std::vector<std::unique_ptr<NSObject>>* topLevelObjects,
                      std::string* error = nullptr);

    // For the registry of bundles only.
    static NSBundle* HWMake(__CFBundle* bundle, std::string identifier, std::string path);

private:
    NSBundle(__CFBundle* bundle, std::string identifier, std::string path);
    bool fill(HWClassRegistrar registrar, std::string* error);
    // Defined in the test build only (testing/AppKit/HWAppKitTesting.h).
    friend bool NSBundleLoadWithRegistrarForTesting(NSBundle& bundle, HWClassRegistrar registrar,
                                                    std::string* error);

    __CFBundle* mBundle;
    std::string mIdentifier;
    std::string mPath;
    bool mLoaded = false;
    std::unique_ptr<HWClassTable> mClasses;
};
