#pragma once
// Spreadsheets in the Office Open XML format (.xlsx), through libxlsxwriter:
// one sheet per table, typed cells (numbers, dates) with display formats, the
// heading row frozen and filtered, and the document's title, author and date.
#include "platform/sheets/Table.h"

#include <vector>

class QFileDevice;

namespace r20::sheets {

// Writes the workbook into an open file, from its start. The rows go out as
// they are written (libxlsxwriter's constant-memory mode), so a big table
// costs its own rows only. Throws SheetError.
void writeXlsx(QFileDevice& file, const std::vector<const Table*>& tables, const DocumentInfo& info);

// Rows a sheet holds, the heading included.
constexpr int kMaxSheetRows = 1048576;

}  // namespace r20::sheets
