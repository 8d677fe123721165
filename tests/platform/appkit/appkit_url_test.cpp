// URLs checked on creation, and opening web pages: http(s) only, no shell, the child reaped.
#include "temp_dir.h"
#include <AppKit/AppKit.h>
#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

TEST(URL, URLWithStringTakesAbsoluteAddressesOnly) {
    // absoluteString must return the text unchanged, while the parts are picked out of it: HTTP
    // becomes http, the host keeps its capital E, and user name and port are left out. A mailto
    // address is valid but has an empty host.
    struct {
        const char* text;
        const char* scheme;
        const char* host;
    } good[] = {
        {"https://www.example.org/hushwell", "https", "www.example.org"},
        {"HTTP://Example.org:8080/a?b=c#d", "http", "Example.org"},
        {"http://user@host.example/", "http", "host.example"},
        {"mailto:someone@example.org", "mailto", ""},
        {"http://h/a%20b;$(x)", "http", "h"},
    };
    for (auto g : good) {
        auto url = NSURL::URLWithString(g.text);
        ASSERT_TRUE(url) << g.text;
        EXPECT_EQ(url->absoluteString(), g.text);
        EXPECT_EQ(url->scheme(), g.scheme) << g.text;
        EXPECT_EQ(url->host(), g.host) << g.text;
    }
    // The faults in turn: empty text, no scheme, an empty scheme, a scheme starting with a digit,
    // a space in the scheme, then characters a URL may not hold raw, and percent signs not
    // followed by two hex digits.
    for (const char* bad :
         {"", "example.org", "://x", "1http://x", "ht tp://x", "http://a b", "http://x/\n",
          "http://x/\"", "http://x/%zz", "http://x/%4", "http://x/<", "http://x/\x80"})
        EXPECT_FALSE(NSURL::URLWithString(bad)) << bad;
}

TEST(URL, FileURLsCarryTheirPath) {
    NSURL u = NSURL::fileURLWithPath("/tmp/a b/c%.bundle");
    // The percent sign has to be encoded as well as the space. Left raw, "%.b" would be a broken
    // escape, and path() could not give back the original name.
    EXPECT_EQ(u.absoluteString(), "file:///tmp/a%20b/c%25.bundle");
    EXPECT_TRUE(u.isFileURL());
    EXPECT_EQ(u.path(), "/tmp/a b/c%.bundle");
    EXPECT_EQ(NSURL::URLWithString("file:///x/y")->path(), "/x/y");
    // path() is for file URLs; a web address gives an empty string even when it has a path of its
    // own.
    EXPECT_EQ(NSURL::URLWithString("https://x/y")->path(), "");
    const std::string spaced = "/tmp/with space/HushwellPanel.bundle";
    // The final true marks the path as a directory, yet path() below must return it without a
    // trailing slash.
    CFURLRef cf = CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8*>(spaced.data()), CFIndex(spaced.size()), true);
    auto bridged = NSURL::URLWithCFURL(cf);
    // Released before bridged is read, so the NSURL must not depend on the caller's reference.
    CFRelease(cf);
    ASSERT_TRUE(bridged);
    EXPECT_EQ(bridged->path(), spaced);
    EXPECT_FALSE(NSURL::URLWithCFURL(nullptr));
}

namespace {
// Puts a script in place of the real opener through HW_URL_OPENER for as long as it lives, so it
// must be created before openURL is called and outlive the wait for Args.
struct Opener {
    Opener() {
        script =
            dir.write("opener.sh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done "
                                   "> \"$0.args\"\n");
        chmod(script.c_str(), 0755);
        setenv("HW_URL_OPENER", script.c_str(), 1);
    }
    ~Opener() { unsetenv("HW_URL_OPENER"); }
    // The arguments the opener got, one a line, once it has written them.
    std::string Args() const {
        // The child runs on its own, so this polls for up to 5 seconds (500 times 10 ms). The
        // shell creates the file before printf fills it, hence the wait for a final newline.
        for (int i = 0; i < 500; ++i) {
            std::ifstream in(script + ".args");
            std::string all((std::istreambuf_iterator<char>(in)), {});
            if (!all.empty() && all.back() == '\n') return all;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }
    hwtest::TempDir dir;
    std::string script;
};

// Children of this process that have ended but were not waited for.
int Zombies() {
    int n = 0;
    DIR* d = opendir("/proc");
    while (dirent* e = d ? readdir(d) : nullptr) {
        std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        // The process name stands in parentheses and may itself contain spaces or brackets, so the
        // fields are read after the last one. The entry "." leads to /proc/stat, which has no
        // bracket and is skipped.
        auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 &&
            ppid == getpid() && state == 'Z')
            ++n;
    }
    if (d) closedir(d);
    return n;
}
} // namespace

TEST(Workspace, OpensAWebAddressAsOneArgumentWithoutAShellAndReapsTheChild) {
    Opener opener;
    const std::string address = "https://example.org/a;touch%20x$(id)'&b=c*!";
    ASSERT_TRUE(NSURL::URLWithString(address));
    ASSERT_TRUE(NSWorkspace::sharedWorkspace().openURL(*NSURL::URLWithString(address)));
    // One line equal to the whole address proves one argument: a shell would have split it at the
    // semicolon or expanded $(id).
    EXPECT_EQ(opener.Args(), address + "\n");
    bool reaped = false;
    // Reaping may happen after openURL returns, so this too polls for up to 5 seconds.
    for (int i = 0; i < 500 && !reaped; ++i) {
        reaped = Zombies() == 0;
        if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(reaped);
}

TEST(Workspace, RefusesAnythingButAWebAddressWithAHost) {
    Opener opener;
    for (const char* text : {"file:///etc/passwd", "javascript:alert(1)", "mailto:a@example.org",
                             "http:/nohost", "ftp://example.org/", "https://"}) {
        auto url = NSURL::URLWithString(text);
        // Each text parses as a URL, so the refusal below is openURL's own decision.
        ASSERT_TRUE(url) << text;
        EXPECT_FALSE(NSWorkspace::sharedWorkspace().openURL(*url)) << text;
    }
    // The address is acceptable this time; what fails is starting the opener, and openURL must
    // report that too.
    setenv("HW_URL_OPENER", "/nonexistent/opener", 1);
    EXPECT_FALSE(NSWorkspace::sharedWorkspace().openURL(*NSURL::URLWithString("https://x.org/")));
}
