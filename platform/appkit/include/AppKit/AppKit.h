// The view and drawing layer, all of it.
#pragma once
#include "AppKit/NSBezierPath.h"
#include "AppKit/NSBundle.h"
#include "AppKit/NSColor.h"
#include "AppKit/NSGeometry.h"
#include "AppKit/NSGraphics.h"
#include "AppKit/NSImage.h"
#include "AppKit/NSLog.h"
#include "AppKit/NSNotification.h"
#include "AppKit/NSText.h"
#include "AppKit/NSView.h"
