// Ctrl-C, SIGTERM and SIGHUP as a window host ends on them: the first one a byte (the signal)
// in a pipe that the host's run loop watches, so that the host saves what it must on the way
// out; the second one ends the process.
#pragma once
#include "session/CommandError.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace hwsession {

inline int gEndingSignalPipe[2] = {-1, -1};
inline std::atomic<int> gEndingSignalsSeen{0}; // lock-free: safe in a handler

// The first signal asks the host to end; a second one ends it at once, as the signal does by
// default, for a host stuck on its way out.
inline void WriteEndingSignal(int sig) {
    if (gEndingSignalsSeen.fetch_add(1) > 0) {
        ::signal(sig, SIG_DFL);
        ::raise(sig);
        return;
    }
    int saved = errno;
    char byte = char(sig);
    [[maybe_unused]] ssize_t n = ::write(gEndingSignalPipe[1], &byte, 1);
    errno = saved;
}

// Makes the pipe and takes the three signals (but those already ignored: nohup and background
// jobs keep theirs); returns the descriptor to watch. Call first, before any other thread.
inline int WatchEndingSignals() {
    if (gEndingSignalPipe[0] < 0 && ::pipe2(gEndingSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw Failure(std::string("cannot make a pipe: ") + std::strerror(errno));
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        sigaction(s, nullptr, &old);
        if (old.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = WriteEndingSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(s, &sa, nullptr);
        sigaddset(&set, s);
    }
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return gEndingSignalPipe[0];
}

// A reader that stops reading (`| head`) must not end the host before it has saved its state.
// A handler rather than SIG_IGN: programs started from the host get the default back.
inline void OutliveBrokenPipes() {
    struct sigaction pipe {};
    pipe.sa_handler = [](int) {};
    sigemptyset(&pipe.sa_mask);
    sigaction(SIGPIPE, &pipe, nullptr);
}

// The signal waiting in the pipe, or 0.
inline int ReadEndingSignal() {
    char byte = 0;
    return ::read(gEndingSignalPipe[0], &byte, 1) == 1 ? byte : 0;
}

} // namespace hwsession
