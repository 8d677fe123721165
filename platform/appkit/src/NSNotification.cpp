// The default notification centre: synchronous delivery, safe against changes made by handlers.
#include "AppKit/NSNotification.h"
#include <algorithm>

// Keeps observer entries in the order they were added and runs the matching handlers on the
// posting thread before the post returns. One recursive mutex covers adding, removing and posting,
// so a handler may call back into the centre on its own thread while other threads wait. An entry
// added during a delivery first hears the next post, and one removed before its turn is skipped.
NSNotificationCenter& NSNotificationCenter::defaultCenter() {
    static NSNotificationCenter centre;
    return centre;
}

void NSNotificationCenter::addObserver(const void* observer, Handler handler,
                                       const std::string& name, const void* object) {
    if (!handler) return;
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mEntries.push_back({mNextId++, observer, std::move(handler), name, object});
}

void NSNotificationCenter::removeObserver(const void* observer) {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    std::erase_if(mEntries, [&](const Entry& e) { return e.observer == observer; });
}

void NSNotificationCenter::removeObserver(const void* observer, const std::string& name,
                                          const void* object) {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    std::erase_if(mEntries, [&](const Entry& e) {
        // An empty name or a null object matches anything here, so passing both drops all entries
        // of the observer.
        return e.observer == observer && (name.empty() || e.name == name) &&
               (!object || e.object == object);
    });
}

void NSNotificationCenter::postNotificationName(const std::string& name, const void* object) {
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    // Ids rather than pointers or iterators, because a handler that adds or removes entries can
    // move the elements of mEntries.
    std::vector<std::uint64_t> due;
    for (const Entry& e : mEntries)
        if ((e.name.empty() || e.name == name) && (!e.object || e.object == object))
            due.push_back(e.id);
    const NSNotification note{name, object};
    for (std::uint64_t id : due) {
        auto it = std::find_if(mEntries.begin(), mEntries.end(),
                               [id](const Entry& e) { return e.id == id; });
        if (it == mEntries.end()) continue;
        Handler h = it->handler; // the entry may go while h runs
        h(note);
    }
}
