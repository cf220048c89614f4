#pragma once
// A file written whole or not at all. The bytes go to a new file created
// exclusively beside the target (a name nobody can have planted a link at),
// which replaces the target by a rename at commit. Until then the temporary
// file is removed on every path: destruction without commit, and SIGTERM,
// SIGINT or SIGHUP arriving meanwhile. An existing link at the target's name
// is replaced, never followed. A target that is an open database or one of
// its own files is refused.
#include <QFile>
#include <QString>

namespace r20::banded {

class OutputFile {
public:
    explicit OutputFile(const QString& target);  // throws ReportError
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    QIODevice* device() { return &file_; }
    const QString& target() const { return target_; }
    const QString& temporaryName() const { return temp_; }
    void commit();             // throws ReportError; the temporary file is gone either way
    [[noreturn]] void fail();  // the writing failed: throws its ReportError, the temporary file gone

private:
    void discard();

    QString target_;
    QString temp_;
    QFile file_;
    int slot_ = -1;
};

// Why a file could not be written or read, in Portuguese, from the system's error number.
QString systemErrorText(int err);

// Throws ReportError when `target` may not be written by a report (an open
// database or one of its own files).
void refuseDatabaseTarget(const QString& target);

}  // namespace r20::banded
