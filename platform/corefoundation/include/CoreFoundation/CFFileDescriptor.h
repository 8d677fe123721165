// File descriptors watched by a run loop: a window host waits on its display connection
// this way. Callbacks are one-shot: after a callout the types it reported are disabled
// until CFFileDescriptorEnableCallBacks is called again (in the callout, typically).
#pragma once
#include "CoreFoundation/CFRunLoop.h"

using CFFileDescriptorRef = struct __CFFileDescriptor*;
using CFFileDescriptorNativeDescriptor = int;

enum : CFOptionFlags {
    kCFFileDescriptorReadCallBack = 1u << 0,
    kCFFileDescriptorWriteCallBack = 1u << 1,
};

struct CFFileDescriptorContext {
    CFIndex version; // 0
    void* info;
    void* (*retain)(void* info);
    void (*release)(void* info);
    CFStringRef (*copyDescription)(void* info);
};
// The run loop's thread. callBackTypes: the enabled types that are ready.
using CFFileDescriptorCallBack = void (*)(CFFileDescriptorRef f, CFOptionFlags callBackTypes,
                                          void* info);

extern "C" {
CFTypeID CFFileDescriptorGetTypeID(void);
// Any thread. Null for a negative fd. With closeOnInvalidate, invalidation closes fd.
CFFileDescriptorRef CFFileDescriptorCreate(CFAllocatorRef allocator,
                                           CFFileDescriptorNativeDescriptor fd,
                                           Boolean closeOnInvalidate,
                                           CFFileDescriptorCallBack callout,
                                           const CFFileDescriptorContext* context);
// Any thread; -1 once invalidated.
CFFileDescriptorNativeDescriptor CFFileDescriptorGetNativeDescriptor(CFFileDescriptorRef f);
// Any thread. Wakes the run loops the descriptor's source is in.
void CFFileDescriptorEnableCallBacks(CFFileDescriptorRef f, CFOptionFlags callBackTypes);
void CFFileDescriptorDisableCallBacks(CFFileDescriptorRef f, CFOptionFlags callBackTypes);
// Any thread. Invalidates its run-loop source too; safe in the callout.
void CFFileDescriptorInvalidate(CFFileDescriptorRef f);
Boolean CFFileDescriptorIsValid(CFFileDescriptorRef f);
// Any thread. The source to add to a run loop; one per descriptor (a second call returns
// the same source, retained again). The caller releases it.
CFRunLoopSourceRef CFFileDescriptorCreateRunLoopSource(CFAllocatorRef allocator,
                                                       CFFileDescriptorRef f, CFIndex order);
}
