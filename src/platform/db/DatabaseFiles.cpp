/*
 * Keeps a process-wide list of open database paths and finds the one that writing a given output
 * would hit. databaseClash copies the list under the mutex and looks at the file system after
 * letting it go, so slow lookups don't hold up registering. The test compares device and inode for
 * files that exist, then directory and name for those that don't yet.
 */
#include "platform/db/DatabaseFiles.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <mutex>
#include <set>
#include <vector>

namespace r20::db {
namespace {

std::mutex& guard() {
    // Never deleted, so it still works in destructors that run during exit; the list below is kept
    // the same way.
    static auto* m = new std::mutex;
    return *m;
}

// A path registered twice stays listed until it is unregistered twice.
std::multiset<std::string>& files() {
    static auto* f = new std::multiset<std::string>;
    return *f;
}

// SQLite keeps these beside the database, named after it.
constexpr const char* kCompanions[] = {"", "-journal", "-wal", "-shm"};

struct Id {
    dev_t dev;
    ino_t ino;
    bool operator==(const Id&) const = default;
};

bool idOf(const std::string& path, Id& id) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

std::string dirOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string canonical(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : path;
}

bool clashes(const std::string& output, const std::string& database) {
    Id out{}, outDir{};
    const bool outExists = idOf(output, out);
    const bool outDirKnown = idOf(dirOf(output), outDir);
    // SQLite names its companions after the path it was given with links
    // resolved; the name given is checked too.
    for (const std::string& db : {database, canonical(database)}) {
        Id dir{};
        const bool dirKnown = idOf(dirOf(db), dir);
        for (const char* suffix : kCompanions) {
            const std::string companion = db + suffix;
            Id c{};
            if (outExists && idOf(companion, c) && c == out) return true;
            // Catches a companion not created yet: with /data/a.db open, /data/a.db-wal clashes
            // before SQLite has made it. Directories are compared by identity, so another spelling
            // of /data matches too.
            if (outDirKnown && dirKnown && dir == outDir && baseOf(output) == baseOf(companion)) return true;
        }
    }
    return false;
}

}  // namespace

void registerDatabaseFile(const std::string& path) {
    std::lock_guard lock(guard());
    files().insert(path);
}

void unregisterDatabaseFile(const std::string& path) {
    std::lock_guard lock(guard());
    // Erasing by iterator takes out one entry; erasing by key would drop the duplicates as well.
    if (auto it = files().find(path); it != files().end()) files().erase(it);
}

std::string databaseClash(const std::string& output) {
    std::vector<std::string> open;
    {
        std::lock_guard lock(guard());
        open.assign(files().begin(), files().end());
    }
    for (const std::string& db : open)
        if (clashes(output, db)) return db;
    return {};
}

}  // namespace r20::db
