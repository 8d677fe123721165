// Opening web pages: the desktop's opener, started without a shell, reaped in the background.
#include "AppKit/NSWorkspace.h"
#include <cerrno>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

NSWorkspace& NSWorkspace::sharedWorkspace() {
    static NSWorkspace workspace;
    return workspace;
}

bool NSWorkspace::openURL(const NSURL& url) {
    if ((url.scheme() != "http" && url.scheme() != "https") || url.host().empty()) return false;
    const char* custom = std::getenv("HW_URL_OPENER");
    std::string opener = custom && *custom ? custom : "xdg-open";
    std::string address = url.absoluteString();
    char* argv[] = {opener.data(), address.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, opener.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
    // The browser may outlive the opener, or the opener the call: wait for it elsewhere.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}
