// The notification centre: observers by name and object, posted to synchronously.
#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct NSNotification {
    std::string name;
    const void* object;
};

class NSNotificationCenter {
public:
    using Handler = std::function<void(const NSNotification&)>;

    static NSNotificationCenter& defaultCenter();

    // An empty name or a null object matches any. One observer may register several times.
    void addObserver(const void* observer, Handler handler, const std::string& name,
                     const void* object);
    void removeObserver(const void* observer);
    void removeObserver(const void* observer, const std::string& name, const void* object);
    // Calls every matching handler, in the order they were added, before returning. A handler
    // removed during the post is not called; one added during it waits for the next post.
    void postNotificationName(const std::string& name, const void* object);

private:
    struct Entry {
        std::uint64_t id;
        const void* observer;
        Handler handler;
        std::string name;
        const void* object;
    };
    std::recursive_mutex mMutex;
    std::vector<Entry> mEntries;
    std::uint64_t mNextId = 1;
};
