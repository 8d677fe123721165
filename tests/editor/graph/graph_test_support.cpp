// Helpers for the graph tests.
#include "graph_test_support.h"
#include <CoreFoundation/CFBundle.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

// Keeps the recorded order, so tests may index the result; the copies outlive any change to the
// recording.
std::vector<HWDrawOp> OpsOfKind(const std::vector<HWDrawOp>& ops, HWDrawOp::Kind kind) {
    std::vector<HWDrawOp> out;
    for (const auto& o : ops)
        if (o.kind == kind) out.push_back(o);
    return out;
}
