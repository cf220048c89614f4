#pragma once
// A table of typed cells, written whole to a spreadsheet file (Xlsx.h) or to
// a CSV file (Csv.h). Nothing here knows what the table holds.
#include <QDateTime>
#include <QString>

#include <stdexcept>
#include <variant>
#include <vector>

namespace r20::sheets {

enum class CellKind { Text, Number, Date };

struct Column {
    QString heading;
    CellKind kind = CellKind::Text;
    int decimals = 0;       // Number: decimals shown
    bool grouping = false;  // Number: thousands grouped (codes are not)
    double width = 12;      // characters
};

// Empty, a number, a date (with a time of day when it has one) or a text.
using Cell = std::variant<std::monostate, double, QDateTime, QString>;

struct Table {
    QString name;  // the sheet's name
    std::vector<Column> columns;
    std::vector<std::vector<Cell>> rows;
};

// Who made the file, for the spreadsheet's own properties.
struct DocumentInfo {
    QString title;
    QString author;
    QDateTime created;
};

// A file that could not be written, or a table a spreadsheet cannot hold; the
// message is the user's, in Portuguese.
class SheetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // A write the system refused, with its error number: the caller names the file and the cause.
    SheetError(const std::string& message, int systemError) : std::runtime_error(message), systemError_(systemError) {}
    int systemError() const { return systemError_; }

private:
    int systemError_ = 0;
};

}  // namespace r20::sheets
