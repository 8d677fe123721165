// The kit's exception: an operation name and the status it failed with.
#pragma once
#include "MacTypes.h"
#include <cstdio>
#include <cstring>

class CAXException {
public:
    CAXException(const char* operation, OSStatus err) : mError(err) {
        std::snprintf(mOperation, sizeof(mOperation), "%s", operation ? operation : "");
    }
    const char* Operation() const { return mOperation; }
    OSStatus GetError() const { return mError; }

    char mOperation[256];
    OSStatus mError;
};

// Throws CAXException(#expr, status) when expr's status is not noErr.
#define ca_require_noerr_throw(expr)                                                             \
    do {                                                                                         \
        if (OSStatus ca_st = (expr); ca_st != noErr) throw CAXException(#expr, ca_st);           \
    } while (0)
