/*
 * Keeps one deployment record for the whole process and hands out copies of its fields.
 */
#include "session/Settings.h"

#include <utility>

namespace r20::session {
namespace {
Deployment& deployment() {
    static Deployment d;
    return d;
}
}  // namespace

// Replaces the whole record; an existing TGlobal_Library keeps its parameters, but its next
// connect reads the new role password.
void setDeployment(Deployment settings) { deployment() = std::move(settings); }

std::string rolePassword() { return deployment().rolePassword; }

std::string driverName() { return deployment().driver.empty() ? "sqlite" : deployment().driver; }

std::string dialectName() { return deployment().dialect; }

std::string lockTimeoutMs() { return deployment().lockTimeoutMs; }

std::string mmapMb() { return deployment().mmapMb; }
Deployment::ServerTuning serverTuning() { return deployment().serverTuning; }

}  // namespace r20::session
