// Interface resources: a file of this platform's own, XML, that says which objects to make,
// how to set them up and how to connect them. NSBundle loadNibNamed finds Resources/NAME.xml.
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <interface format="1">
//     <object id="panel" class="hushwell_CocoaView" frame="0 0 640 420">
//       <object id="gain" class="NSSlider" frame="20 20 200 24" minValue="0" maxValue="100"/>
//       <object id="gainField" class="NSTextField" frame="230 20 60 22" numeric="yes"/>
//     </object>
//     <outlet object="owner" name="uiFreshlyLoadedView" destination="panel"/>
//     <outlet object="panel" name="gainSlider" destination="gain"/>
//     <action object="gain" selector="gainChanged:" target="panel"/>
//   </interface>
//
// - <interface format="1"> holds <object>, <outlet> and <action> elements, in any order.
//   Comments are allowed; other elements, attributes and text are not.
// - <object> makes one object of the class named by `class` (the bundle's table, then the
//   toolkit's) under `id`: letters, digits and '_' (not starting with a digit), unique in the
//   file; "owner" names the File's Owner and is not an object of the file. A view class may
//   have `frame`: x, y, width and height in points (y up), width and height not negative;
//   the frame is given to initWithFrame:. Every other attribute sets the property of that
//   name (see below). Only a view's <object> holds others: they are views and become its
//   subviews, in file order, the last on top. Objects not inside another are top-level.
// - <outlet object="A" name="N" destination="B">: sets A's outlet N to B. A's class (for the
//   owner, the owner's class) must have the outlet and B must be of the outlet's class; an
//   owning outlet takes a top-level object into its ownership, but never A itself or an
//   object that holds A (through subviews and owning outlets). One connection per outlet.
// - <action object="A" selector="S:" target="B">: control A sends S to B, whose class must
//   have that action. One action per control.
// - Values: numbers in C notation ("12", "-0.5", "1e3"; finite), yes/no for flags, text as it
//   stands. Toolkit properties: every view `hidden`; controls `enabled`, `continuous`,
//   `floatValue`, `stringValue`; NSSlider `minValue`, `maxValue` (set before floatValue
//   whatever their order); NSButton `title`, `state`, `buttonType` (momentaryPushIn,
//   pushOnPushOff, switch); NSTextField `editable`, `bezeled`, `drawsBackground`,
//   `alignment` (left, center, right), `fontSize`, `numeric`; NSBox `title`, `transparent`;
//   NSImageView `image` (a PNG among the bundle's resources, by name without ".png").
// - Limits: 1 MiB of text, 4096 objects, views nested 32 deep.
//
// Loading is all or nothing: a fault anywhere (syntax, an unknown class, property, outlet or
// selector, a wrong type, a repeated id or connection, an unowned top-level object, a ring of
// ownership) fails the load before the owner is touched, and every object made is gone again;
// faults of nesting and rings of ownership are found before anything is made. A load that
// succeeds hands every object to its superview, its owning outlet or the caller's list. Once
// everything is connected, awakeFromNib goes to each object of the file in file order (not to
// the owner); should one raise, the owner's outlets that the file named are emptied and the
// objects go.
#pragma once
#include "AppKit/NSObject.h"
#include <memory>
#include <string>
#include <vector>

inline constexpr const char* HWNibFileType = "xml";

// Loads the resource text with classes and owner as NSBundle loadNibNamed does; bundle gives
// the resources that properties name (it may be null). False, with the reason in *error
// ("line N: ..."), on any fault.
bool HWNibLoad(const std::string& text, const HWClassTable& classes, NSBundle* bundle,
               NSObject* owner, std::vector<std::unique_ptr<NSObject>>* topLevelObjects,
               std::string* error);
