#pragma once
// Runs the r20 host program and collects its exit code and output.
#include <QProcess>
#include <QStringList>

struct HostRun {
    int code;  // -1 when it did not exit normally
    QString out, err;
};

inline HostRun runHost(const QStringList& args, const QProcessEnvironment& env, int timeoutMs = 60000) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(R20_BINARY_DIR "/r20"), args);
    p.waitForFinished(timeoutMs);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}
