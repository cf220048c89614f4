#pragma once
// A file written whole or not at all. The bytes go to a new file created
// exclusively beside the target (a name nobody can have planted a link at),
// which replaces the target by a rename at commit. Until then the temporary
// file is removed on every path: destruction without commit, and SIGTERM,
// SIGINT or SIGHUP arriving meanwhile; one left by a killed process (SIGKILL)
// is removed by the next write beside it. An existing link at the target's
// name is replaced, never followed. A target refuseOutputTarget refuses is
// left as it is.
#include <QFile>
#include <QString>

namespace r20::banded {

// What a report writes; an existing file is replaced only when it is of the same kind.
enum class FileKind { Pdf, Archive, Xlsx, Csv };

class OutputFile {
public:
    OutputFile(const QString& target, FileKind kind);  // throws ReportError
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
    FileKind kind_;
    QString temp_;
    QFile file_;
    int slot_ = -1;
};

// Why a file could not be written or read, in Portuguese, from the system's error number.
QString systemErrorText(int err);

// Throws ReportError when `target` may not be written by a report (an open
// database or one of its own files).
void refuseDatabaseTarget(const QString& target);

// Throws ReportError, leaving the file as it is, when `target` may not be
// written by a report: refuseDatabaseTarget's files, and an existing file that
// is not empty and not of `kind` (a PDF, a report archive, a workbook (a zip),
// a CSV of ours (UTF-8 with its byte order mark)), such as the
// configuration file or a database not open here. A link at the name is
// replaced, never written through: it is no refusal.
void refuseOutputTarget(const QString& target, FileKind kind);

}  // namespace r20::banded
