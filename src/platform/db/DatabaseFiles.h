#pragma once
// Database files this process has open (embedded databases). Whatever writes a
// file asks here first, so that no output ever replaces a database or one of
// the files it keeps beside it (journal, WAL, shared memory).
#include <string>

namespace r20::db {

void registerDatabaseFile(const std::string& path);
void unregisterDatabaseFile(const std::string& path);

// The open database that writing `output` would destroy (the file itself
// through any path or link, or one of its own files), or "" when none.
std::string databaseClash(const std::string& output);

}  // namespace r20::db
