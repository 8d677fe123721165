// The fuzz input language: a byte stream read as a sequence of host calls on one instance.
//
// The first byte picks the component of the bundle (taken modulo kFuzzComponentCount, in the
// order of HWFuzzComponent). Each call after it starts with an opcode byte (taken modulo kOpCount);
// its operands follow, and a stream that ends early ends the sequence. Numbers are little-endian.
//   SetProperty   id:u8 scope:u8 element:u8 size:u8 bytes[size]   (plain-value properties)
//   GetProperty   id:u8 scope:u8 element:u8 size:u8
//   PropertyInfo  id:u8 scope:u8 element:u8
//   RestoreXML    size:u16 bytes[size]      (parsed as a property list, then restored)
//   SetParameter  id:u8 scope:u8 element:u8 value:u32
//   Schedule      count:u8 then count × (type:u8 id:u8 offset:u32 duration:u32 a:u32 b:u32)
//   Render        frames:u16 flags:u8       (bit 0: let the unit supply the buffers)
//   Lifecycle     what:u8                   (0 initialise, 1 uninitialise, 2 reset)
//   Preset        number:u32 name:u8        (0 none, 1 a string, 2 a non-string object)
//   Connect       what:u8                   (0 callback, 1 none, 2 itself, 3 garbage element)
#pragma once
#include <AudioToolbox/AudioToolbox.h>
#include <cstddef>
#include <cstdint>
#include <vector>

enum FuzzOp : uint8_t {
    kOpSetProperty,
    kOpGetProperty,
    kOpPropertyInfo,
    kOpRestoreXML,
    kOpSetParameter,
    kOpSchedule,
    kOpRender,
    kOpLifecycle,
    kOpPreset,
    kOpConnect,
    kOpCount
};

// The bundle's components: 0 hushwell, 1 hushwell Stereo (the bundle registered once).
constexpr uint8_t kFuzzComponentCount = 2;
AudioComponent HWFuzzComponent(uint8_t which);
// Opens an instance of the component the input picks, runs the calls, disposes of it.
void HWFuzzRun(const uint8_t* data, size_t size);
// The property identifier an id byte stands for.
AudioUnitPropertyID HWFuzzPropertyID(uint8_t b);
