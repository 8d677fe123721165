// The workspace: opening a web page in the user's browser.
#pragma once
#include "AppKit/NSURL.h"
#include <string>

class NSWorkspace {
public:
    static NSWorkspace& sharedWorkspace();
    // Opens an http or https address that names a host, with the desktop's opener
    // (xdg-open, or the program HW_URL_OPENER names), started with posix_spawnp and the
    // address as its one argument: no shell sees it. The child is reaped in the background.
    // False, with nothing started, for any other URL or when the opener cannot be started.
    bool openURL(const NSURL& url);
};
