// libFuzzer entry: every input is a sequence of host calls on a fresh instance.
#include "fuzz_ops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HWFuzzRun(data, size);
    return 0;
}
