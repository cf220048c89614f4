#pragma once
// Statements the report form builds at run time from fixed pieces.
#include <string>
#include <utility>
#include <vector>

namespace r20::reports {

// Text of one of the report's statements (sql/<name>.sql), byte for byte.
const std::string& statement(const std::string& name);

// A text written into a statement as a string literal: quoted, inner quotes doubled.
std::string quoted(const std::string& text);

// A line key written as a decimal number ("2", "12.5").
std::string decimalText(double value);

// The OP search: dates as the date edits show them; linha 0 adds no line condition.
std::string opSearchSql(const std::string& dataInicio, const std::string& dataFim, double linha);

// The OPs of the period (used when no OP was typed).
std::string periodOrdersSql(double linha, bool filtrarProducao, bool filtrarAbate);

// Every statement of sql/ as the report sends it (those built from pieces with
// every piece in), by name: what a check of a database prepares.
std::vector<std::pair<std::string, std::string>> allStatements();

}  // namespace r20::reports
