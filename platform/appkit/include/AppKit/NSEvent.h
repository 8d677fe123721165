// Pointer and key events as the window hands them to views, with the modifier keys held.
#pragma once
#include "AppKit/NSGeometry.h"
#include <cstdint>
#include <string>

enum class NSEventType { LeftMouseDown, LeftMouseUp, LeftMouseDragged, KeyDown, KeyUp };

using NSEventModifierFlags = std::uint64_t;
inline constexpr NSEventModifierFlags NSEventModifierFlagCapsLock = 1ull << 16;
inline constexpr NSEventModifierFlags NSEventModifierFlagShift = 1ull << 17;
inline constexpr NSEventModifierFlags NSEventModifierFlagControl = 1ull << 18;
inline constexpr NSEventModifierFlags NSEventModifierFlagOption = 1ull << 19;
inline constexpr NSEventModifierFlags NSEventModifierFlagCommand = 1ull << 20;

// The characters of the keys a text field acts on.
inline constexpr char32_t NSCarriageReturnCharacter = 0x0d;
inline constexpr char32_t NSEnterCharacter = 0x03;
inline constexpr char32_t NSTabCharacter = 0x09;
inline constexpr char32_t NSBackTabCharacter = 0x19;
inline constexpr char32_t NSDeleteCharacter = 0x7f; // the backspace key
inline constexpr char32_t NSEscapeCharacter = 0x1b;

class NSEvent {
public:
    static NSEvent mouseEventWithType(NSEventType type, NSPoint locationInWindow,
                                      NSEventModifierFlags modifiers = 0) {
        NSEvent e(type, locationInWindow);
        e.mModifiers = modifiers;
        return e;
    }
    // characters is UTF-8 text: what the key types, or one of the characters above.
    static NSEvent keyEventWithType(NSEventType type, std::string characters,
                                    NSEventModifierFlags modifiers = 0, std::uint16_t keyCode = 0) {
        NSEvent e(type, NSZeroPoint);
        e.mCharacters = std::move(characters);
        e.mModifiers = modifiers;
        e.mKeyCode = keyCode;
        return e;
    }

    NSEventType type() const { return mType; }
    NSPoint locationInWindow() const { return mLocation; }
    NSEventModifierFlags modifierFlags() const { return mModifiers; }
    const std::string& characters() const { return mCharacters; }
    std::uint16_t keyCode() const { return mKeyCode; }
    bool isKeyEvent() const { return mType == NSEventType::KeyDown || mType == NSEventType::KeyUp; }

private:
    NSEvent(NSEventType t, NSPoint p) : mType(t), mLocation(p) {}
    NSEventType mType;
    NSPoint mLocation;
    NSEventModifierFlags mModifiers = 0;
    std::string mCharacters;
    std::uint16_t mKeyCode = 0;
};
