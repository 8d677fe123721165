// Test access to the AppKit stand-in: a system out of memory for paths, a user's locale, and
// a bundle's classes taken from code the test links itself. Only the test build of the
// library (a program with HW_PLATFORM_TESTING) defines these; the shipped one has none.
#pragma once
#include "AppKit/NSBundle.h"
#include <string>

// Any thread. While fails is set, NSBezierPath::bezierPath() gives null.
void NSBezierPathSetCreationFailsForTesting(bool fails);

// Any thread. NSLocaleDecimalSeparator() answers separator in place of the user's; an empty
// separator goes back to the user's own.
void NSLocaleSetDecimalSeparatorForTesting(const std::string& separator);

// Fills the bundle's class table from registrar instead of from its executable, with the
// same rules as NSBundle::load: the panel's tests link the panel's code and give the build's
// editor bundle their own copy of its classes.
bool NSBundleLoadWithRegistrarForTesting(NSBundle& bundle, HWClassRegistrar registrar,
                                         std::string* error);
