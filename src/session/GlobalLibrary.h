#pragma once
// The session module: the one connection every statement of the library runs on.
#include "platform/db/Connection.h"
#include "session/Settings.h"

#include <string>

namespace r20::session {

class TGlobal_Library {
public:
    TGlobal_Library();   // creation handler: opens nothing
    ~TGlobal_Library();  // closes the connection

    db::Connection DBXConnection;

    // Session set-up run after every connect: role, national-language settings, company.
    void DBXConnectionAfterConnect(db::Connection& connection);
};

// The process-wide instance (null before the load steps and after LibExit).
TGlobal_Library* Global_Library();
void setGlobalLibrary(TGlobal_Library* instance);

// A server deployment's tuning as the connection's parameters (those it sets).
void applyServerTuning(db::Connection& c, const Deployment::ServerTuning& tuning);

}  // namespace r20::session
