// Bundles by identifier and their resources, on the Core Foundation bundle registry.
#pragma once
#include <string>

class NSBundle {
public:
    // The registered bundle with this identifier, or null; the object lives as long as the process.
    static NSBundle* bundleWithIdentifier(const std::string& identifier);
    // The full path of name.type among the bundle's resources, or empty when there is none.
    std::string pathForResource(const std::string& name, const std::string& type) const;
    const std::string& bundleIdentifier() const { return mIdentifier; }

private:
    explicit NSBundle(std::string identifier) : mIdentifier(std::move(identifier)) {}
    std::string mIdentifier;
};
