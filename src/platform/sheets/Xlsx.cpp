/*
 * Builds a workbook through libxlsxwriter in an anonymous memory file, then copies the finished
 * bytes to the caller's descriptor. writeXlsx opens the workbook, has writeSheet fill one sheet
 * per table with the shared Formats, closes it, and only then copies. Library status codes pass
 * through check, which turns them into SheetError, so an error stops the export at once.
 */
#include "platform/sheets/Xlsx.h"

#include <QFileDevice>

#include <sys/mman.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <map>

namespace r20::sheets {
namespace {

[[noreturn]] void fail(lxw_error e) {
    throw SheetError(std::string("Não foi possível gravar a planilha: ") + lxw_strerror(e));
}

void check(lxw_error e) {
    if (e != LXW_NO_ERROR) fail(e);
}

QByteArray numberFormat(const Column& c) {
    QByteArray f = c.grouping ? "#,##0" : "0";
    // Grouping with 2 decimals gives "#,##0.00"; without either it is "0".
    if (c.decimals > 0) f += "." + QByteArray(c.decimals, '0');
    return f;
}

// The formats one workbook needs, made once each.
class Formats {
public:
    // The workbook owns the formats and frees them when it closes, so none of these pointers may
    // be used after that.
    explicit Formats(lxw_workbook* wb) : wb_(wb) {
        heading_ = workbook_add_format(wb_);
        format_set_bold(heading_);
        format_set_bg_color(heading_, 0xEFEFEF);
        format_set_bottom(heading_, LXW_BORDER_THIN);
        date_ = workbook_add_format(wb_);
        format_set_num_format(date_, "dd/mm/yyyy");
        dateTime_ = workbook_add_format(wb_);
        format_set_num_format(dateTime_, "dd/mm/yyyy hh:mm:ss");
    }
    lxw_format* heading() const { return heading_; }
    lxw_format* date(bool withTime) const { return withTime ? dateTime_ : date_; }
    lxw_format* number(const Column& c) {
        const QByteArray f = numberFormat(c);
        // The null is inserted only when the pattern is new, so columns with equal patterns share
        // one format.
        auto [it, added] = numbers_.try_emplace(f, nullptr);
        if (added) {
            it->second = workbook_add_format(wb_);
            format_set_num_format(it->second, f.constData());
        }
        return it->second;
    }

private:
    lxw_workbook* wb_;
    lxw_format *heading_, *date_, *dateTime_;
    std::map<QByteArray, lxw_format*> numbers_;
};

void writeSheet(lxw_workbook* wb, Formats& formats, const Table& t) {
    // The extra row is the heading: 1048575 data rows still fit, one more throws before a sheet is
    // added.
    if (t.rows.size() + 1 > static_cast<std::size_t>(kMaxSheetRows))
        throw SheetError(("A planilha \"" + t.name + "\" teria " + QString::number(t.rows.size()) +
                          " linhas, mais do que uma planilha comporta (" + QString::number(kMaxSheetRows - 1) +
                          "). Restrinja os filtros ou exporte em CSV.")
                             .toStdString());
    const QByteArray name = t.name.toUtf8();
    lxw_worksheet* ws = workbook_add_worksheet(wb, name.constData());
    if (!ws) throw SheetError(("Nome de planilha inválido: \"" + t.name + "\"").toStdString());
    const auto cols = static_cast<lxw_col_t>(t.columns.size());
    std::vector<lxw_format*> columnFormat;
    for (lxw_col_t c = 0; c < cols; ++c) {
        const Column& col = t.columns[c];
        // Chosen by the column's kind, not the cell's: a number in a Text or Date column is
        // written without a format.
        columnFormat.push_back(col.kind == CellKind::Number ? formats.number(col) : nullptr);
        check(worksheet_set_column(ws, c, c, col.width, nullptr));
    }
    // With no columns, cols - 1 would not name a last column.
    if (cols > 0) {
        worksheet_freeze_panes(ws, 1, 0);
        // The heading is row 0, so the row count is also the last row's index: 3 data rows give
        // the range 0 to 3.
        check(worksheet_autofilter(ws, 0, 0, static_cast<lxw_row_t>(t.rows.size()), cols - 1));
    }
    for (lxw_col_t c = 0; c < cols; ++c)
        check(worksheet_write_string(ws, 0, c, t.columns[c].heading.toUtf8().constData(), formats.heading()));
    // Rows must go out in ascending order, because constant-memory mode flushes a row once a later
    // one is started.
    lxw_row_t r = 1;
    for (const auto& row : t.rows) {
        for (lxw_col_t c = 0; c < cols && c < row.size(); ++c) {
            const Cell& cell = row[c];
            if (const double* n = std::get_if<double>(&cell)) {
                check(worksheet_write_number(ws, r, c, *n, columnFormat[c]));
            } else if (const QDateTime* d = std::get_if<QDateTime>(&cell)) {
                const QDate day = d->date();
                const QTime time = d->time();
                // Milliseconds join the seconds as a fraction: 30 s and 500 ms become 30.5.
                lxw_datetime dt{day.year(),  day.month(),   day.day(),
                                time.hour(), time.minute(), time.second() + time.msec() / 1000.0};
                check(worksheet_write_datetime(ws, r, c, &dt, formats.date(time != QTime(0, 0))));
            } else if (const QString* s = std::get_if<QString>(&cell)) {
                // An empty text leaves the cell unwritten, like an empty cell.
                if (!s->isEmpty()) check(worksheet_write_string(ws, r, c, s->toUtf8().constData(), nullptr));
            }
        }
        ++r;
    }
}

// The workbook is made in memory and copied into the file here: a full disk
// then fails in this copy, with the system's reason, instead of inside the
// library's zip writer, which prints its own English lines on stderr.
class MemoryFile {
public:
    // The file has no name on disk and vanishes once its last descriptor is closed; MFD_CLOEXEC
    // keeps it from programs this process executes.
    MemoryFile() : fd_(::memfd_create("r20-planilha", MFD_CLOEXEC)) {
        if (fd_ < 0) throw SheetError("Não foi possível gravar a planilha: memória insuficiente", errno);
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    // The library opens its output by name, and this name reaches the memory file only while fd_
    // is open.
    QByteArray path() const { return "/proc/self/fd/" + QByteArray::number(fd_); }
    // Everything written to it, appended to out's descriptor.
    void copyTo(int out) const {
        char buf[65536];
        for (off_t at = 0;;) {
            // Reads at an explicit offset, so fd_'s own position does not matter, and an
            // interrupted read repeats the same block.
            const ssize_t n = ::pread(fd_, buf, sizeof buf, at);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw SheetError("Não foi possível gravar a planilha", errno);
            if (n == 0) return;
            // A write may take only part of the block: if 40000 of 65536 bytes go out, the next
            // one starts at buf + 40000 with 25536 left.
            for (ssize_t done = 0; done < n;) {
                const ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
                if (w < 0 && errno == EINTR) continue;
                // A write that returns 0 sets no errno, so a full disk is reported.
                if (w <= 0) throw SheetError("Não foi possível gravar a planilha", w < 0 ? errno : ENOSPC);
                done += w;
            }
            at += n;
        }
    }

private:
    int fd_;
};

}  // namespace

void writeXlsx(QFileDevice& file, const std::vector<const Table*>& tables, const DocumentInfo& info) {
    if (!file.isOpen() || file.handle() < 0) throw SheetError("Não foi possível gravar a planilha: arquivo fechado");
    // Declared before closer, and so destroyed after it: a close during an exception still finds
    // the memory file open.
    const MemoryFile memory;
    const QByteArray path = memory.path();
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(path.constData(), &options);
    if (!wb) fail(LXW_ERROR_MEMORY_MALLOC_FAILED);
    // Closing is what writes the workbook; on a failure it only frees it.
    struct Closer {
        lxw_workbook* wb;
        // Runs only when an exception leaves before the normal close. The status is dropped, as a
        // destructor must not throw.
        ~Closer() {
            if (wb) workbook_close(wb);
        }
    } closer{wb};

    // Named variables, because props keeps bare pointers into these bytes until the properties are
    // set.
    const QByteArray title = info.title.toUtf8(), author = info.author.toUtf8();
    lxw_doc_properties props{};
    props.title = const_cast<char*>(title.constData());
    props.author = const_cast<char*>(author.constData());
    props.created = info.created.isValid() ? static_cast<time_t>(info.created.toSecsSinceEpoch()) : 0;
    check(workbook_set_properties(wb, &props));

    Formats formats(wb);
    for (const Table* t : tables) writeSheet(wb, formats, *t);
    // Cleared first because workbook_close frees the workbook even when it fails; otherwise a
    // throwing check would make Closer close it again.
    closer.wb = nullptr;
    check(workbook_close(wb));
    // Unbuffered: the library wrote nothing through file, and nothing is in its buffer.
    file.flush();
    // Reached only after a good close, so a failed build writes nothing to file; a failure in the
    // copy can leave part of it written.
    memory.copyTo(file.handle());
}

}  // namespace r20::sheets
