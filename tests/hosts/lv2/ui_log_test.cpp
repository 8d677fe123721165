// Where the panel's log goes inside a host: to the host's log feature, at trace level, when
// the host offers one, and nowhere otherwise (never standard error). The platform's log has
// one sink for the process: with two UIs open, each UI's lines reach its own host log, and
// once the last UI is gone the sink that was there before is back. No window is opened, so
// no display is needed.
#include "PortLayout.h"
#include "drawing_capture.h"
#include "lv2_harness.h"

#include <CoreFoundation/CFRunLoop.h>
#include <gtest/gtest.h>
#include <lv2/log/log.h>
#include <lv2/ui/ui.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

using namespace hwlv2test;

namespace {

// A host's log feature, keeping every line with its type.
struct HostLog {
    struct Line {
        LV2_URID type;
        std::string text;
    };
    std::vector<Line> lines;
    LV2_Log_Log log{this, &HostLog::Printf, &HostLog::VPrintf};
    LV2_Feature feature{LV2_LOG__log, &log};

    static int VPrintf(LV2_Log_Handle h, LV2_URID type, const char* format, va_list ap) {
        char text[1024];
        int n = std::vsnprintf(text, sizeof text, format, ap);
        static_cast<HostLog*>(h)->lines.push_back({type, text});
        return n;
    }
    static int Printf(LV2_Log_Handle h, LV2_URID type, const char* format, ...) {
        va_list ap;
        va_start(ap, format);
        int n = VPrintf(h, type, format, ap);
        va_end(ap);
        return n;
    }
    long count(const std::string& text) const {
        long n = 0;
        for (const Line& l : lines)
            n += l.text == text;
        return n;
    }
};

// Standard error, caught in a file for the life of the object.
class CapturedStderr {
public:
    CapturedStderr() : mFile(std::tmpfile()) {
        std::fflush(stderr);
        mSaved = dup(STDERR_FILENO);
        dup2(fileno(mFile), STDERR_FILENO);
    }
    ~CapturedStderr() {
        restore();
        std::fclose(mFile);
    }
    std::string text() {
        restore();
        std::string all;
        std::rewind(mFile);
        for (int c; (c = std::fgetc(mFile)) != EOF;)
            all += char(c);
        return all;
    }

private:
    void restore() {
        if (mSaved < 0) return;
        std::fflush(stderr);
        dup2(mSaved, STDERR_FILENO);
        close(mSaved);
        mSaved = -1;
    }
    std::FILE* mFile;
    int mSaved = -1;
};

void NoWrite(LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}

// The UI binary, loaded as a host loads it.
struct UiLibrary {
    void* lib = dlopen((BundlePath() + "hushwell_lv2_ui.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    const LV2UI_Descriptor* d = nullptr;
    UiLibrary() {
        if (!lib) return;
        auto entry =
            reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)>(dlsym(lib, "lv2ui_descriptor"));
        d = entry ? entry(0) : nullptr;
    }
    ~UiLibrary() {
        if (lib) dlclose(lib);
    }
    LV2UI_Handle open(const std::vector<const LV2_Feature*>& features) {
        std::vector<const LV2_Feature*> list = features;
        list.push_back(nullptr);
        LV2UI_Widget widget = nullptr;
        return d->instantiate(d, hwlv2::kPluginURI, BundlePath().c_str(), &NoWrite, nullptr,
                              &widget, list.data());
    }
    void target(LV2UI_Handle ui, float hz) {
        d->port_event(ui, hwlv2::ControlPort(7), sizeof hz, 0, &hz);
    }
};

// The listener's deliveries to the panel.
void Spin() {
    for (int i = 0; i < 5; ++i)
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.02, false);
}

const std::string kGraphBuilt = "waveformView....initWithFrame\n";
const std::string kTargetHeard = "parameter value= 2500.000000\n";

} // namespace

TEST(Lv2UiLog, ThePanelsLinesReachTheHostsLogAtTraceLevelAndNotStandardError) {
    UiLibrary library;
    ASSERT_NE(library.d, nullptr) << dlerror();
    UridMap map;
    HostLog log;
    CapturedStderr err;
    LV2UI_Handle ui = library.open({&map.feature, &log.feature});
    ASSERT_NE(ui, nullptr);
    library.target(ui, 2500);
    Spin();
    library.d->cleanup(ui);
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(log.count(kGraphBuilt), 1);
    EXPECT_GE(log.count(kTargetHeard), 1);
    for (const HostLog::Line& line : log.lines)
        EXPECT_EQ(line.type, map(LV2_LOG__Trace)) << line.text;
}

TEST(Lv2UiLog, WithoutAHostLogNothingReachesStandardError) {
    UiLibrary library;
    ASSERT_NE(library.d, nullptr);
    UridMap map;
    CapturedStderr err;
    for (const std::vector<const LV2_Feature*>& features :
         {std::vector<const LV2_Feature*>{}, {&map.feature}}) {
        LV2UI_Handle ui = library.open(features);
        ASSERT_NE(ui, nullptr);
        library.target(ui, 2500);
        Spin();
        library.d->cleanup(ui);
    }
    EXPECT_EQ(err.text(), "");
}

// The first UI to go is not the last to come, as when a host closes the older of two windows.
TEST(Lv2UiLog, TwoUisLogToTheirOwnHostsAndTheLastToGoGivesTheSinkBack) {
    UiLibrary library;
    ASSERT_NE(library.d, nullptr);
    hwtest::CapturedLog before; // the sink that was there
    UridMap map;
    HostLog first, second;
    LV2UI_Handle a = library.open({&map.feature, &first.feature});
    LV2UI_Handle b = library.open({&map.feature, &second.feature});
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(first.count(kGraphBuilt), 1);
    EXPECT_EQ(second.count(kGraphBuilt), 1);
    library.d->cleanup(a);
    const std::size_t firstLines = first.lines.size();
    library.target(b, 2500);
    Spin();
    EXPECT_GE(second.count(kTargetHeard), 1);
    EXPECT_EQ(first.lines.size(), firstLines);
    EXPECT_TRUE(before.lines.empty());
    library.d->cleanup(b);
    NSLog("after both");
    EXPECT_TRUE(before.contains("after both"));
    EXPECT_EQ(second.count("after both\n"), 0);
}
