// The kit's exception: an operation name and the status it failed with; and the one place
// where exceptions become status values at the component's boundary.
#pragma once
#include "MacTypes.h"
#include <cstdio>
#include <cstring>
#include <new>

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
#define ca_require_noerr_throw(expr)                                                               \
    do {                                                                                           \
        if (OSStatus ca_st = (expr); ca_st != noErr) throw CAXException(#expr, ca_st);             \
    } while (0)

// Returns expr's status from the enclosing function when it is not noErr.
#define HW_TRY(expr)                                                                               \
    do {                                                                                           \
        if (OSStatus hw_st = (expr); hw_st != noErr) return hw_st;                                 \
    } while (0)

// Call only inside a catch block: the status for the exception being handled. The kit's
// exception gives its code, running out of memory -108, a thrown status its value (a 16-bit
// one sign-extended), anything else -1.
inline OSStatus HWStatusFromCurrentException() {
    try {
        throw;
    } catch (const CAXException& e) {
        return e.GetError();
    } catch (const std::bad_alloc&) {
        return memFullErr;
    } catch (OSStatus s) {
        return s;
    } catch (OSErr s) {
        return OSStatus(s);
    } catch (...) {
        return -1;
    }
}
