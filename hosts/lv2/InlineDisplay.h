// The inline display hushwell.lv2 offers hosts that draw plug-ins in their mixer strips
// (Ardour's extension, declared here from its published interface), and the library that
// draws it: a small picture of the band, loaded on the first request, so that the plug-in
// itself links no drawing stack (and no X11 through it).
#pragma once
#include <lv2/core/lv2.h>

#include <cstdint>

namespace hwlv2 {

#define HW_INLINE_DISPLAY_PREFIX "http://harrisonconsoles.com/lv2/inlinedisplay#"
// Extension data: the render interface below.
inline constexpr const char* kInlineDisplayInterfaceURI = HW_INLINE_DISPLAY_PREFIX "interface";
// Feature: the host's redraw request, called from run().
inline constexpr const char* kInlineDisplayQueueDrawURI = HW_INLINE_DISPLAY_PREFIX "queue_draw";
#undef HW_INLINE_DISPLAY_PREFIX

// 32-bit premultiplied ARGB in native byte order, rows top to bottom, `stride` bytes apart.
// The plug-in owns the memory; it stays valid until the next render or the cleanup.
struct InlineDisplaySurface {
    unsigned char* data;
    int width;
    int height;
    int stride;
};

struct InlineDisplayInterface {
    // A host thread that is not the audio thread. w and h are the most the host has room for;
    // null when there is nothing to show.
    InlineDisplaySurface* (*render)(LV2_Handle instance, std::uint32_t w, std::uint32_t h);
};

struct InlineDisplayQueueDraw {
    void* handle;
    // Real-time safe: the host calls render later, on its own thread.
    void (*queue_draw)(void* handle);
};

// What the picture shows: the parameters' values as the component holds them.
struct BandValues {
    float targetHz, widthHz, intensityPercent;
};

// The drawing library, beside the plug-in in its bundle.
inline constexpr const char* kBandDisplayLibrary = "hushwell_lv2_display.so";
inline constexpr const char* kBandDisplaySymbol = "hwlv2_BandDisplay";
inline constexpr std::uint32_t kBandDisplayMaxWidth = 1024, kBandDisplayMaxHeight = 512;

struct BandDisplay; // one per plug-in instance: its picture and surface
struct BandDisplayFunctions {
    BandDisplay* (*create)();
    // At most maxWidth x maxHeight (and the limits above): the full width, half as high, at
    // most maxHeight. Null for a size of zero or when no surface can be made.
    InlineDisplaySurface* (*render)(BandDisplay* display, std::uint32_t maxWidth,
                                    std::uint32_t maxHeight, BandValues values);
    void (*destroy)(BandDisplay* display);
};
using BandDisplayEntry = const BandDisplayFunctions* (*)();

} // namespace hwlv2
