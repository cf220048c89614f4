/*
 * Calls the two traceability-code functions directly, with no database session, from tables of
 * inputs and expected text. One builds a dotted code from company, SIF and date; the other brings
 * stored codes into that same form. SQL nulls are std::nullopt, both going in and coming out.
 */
#include "database/StoredCode.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

using namespace r20::enterprise;

namespace {

struct FormataCase {
    std::optional<long long> empresa;
    std::optional<std::string> sif, data;
    std::optional<std::string> expected;
};

TEST(TraceabilityCode, FormataBuildsCompanySifAndSlaughterDate) {
    // The company is padded to three digits and the SIF to five, but longer values stay whole:
    // 1234 and 123456 give 1234.123456.050109. A null in any of the three inputs gives a null
    // code.
    const FormataCase cases[] = {
        {1, "2979", "2024-03-09 00:00:00", "001.02979.090324"},
        {2, "4400", "2024-03-10", "002.04400.100324"},  // date without time
        {12, " 3030 ", "2024-12-31 23:59:59", "012.03030.311224"},
        {1234, "123456", "2009-01-05 00:00:00", "1234.123456.050109"},
        {1, "sp-12", "2024-03-09 00:00:00", "001.SP-12.090324"},  // not digits: kept, capitals
        {std::nullopt, "2979", "2024-03-09 00:00:00", std::nullopt},
        {1, std::nullopt, "2024-03-09 00:00:00", std::nullopt},
        {1, "2979", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formataCodRastreabilidade(c.empresa, c.sif, c.data), c.expected)
            << c.sif.value_or("-") << " " << c.data.value_or("-");
}

TEST(TraceabilityCode, FormataRejectsUnreadableDate) {
    // An unreadable date throws, unlike a null one; month 13 shows that the right shape is not
    // enough.
    for (const char* bad : {"09/03/2024", "2024-13-01 00:00:00", "ontem"})
        EXPECT_THROW(formataCodRastreabilidade(1, "2979", std::string(bad)), std::invalid_argument) << bad;
}

TEST(TraceabilityCode, ReformataRewritesCompactStoredCodes) {
    // Fourteen digits split as 3+5+6. Text that fits no compact form is only trimmed.
    struct Case {
        std::optional<long long> empresa;
        std::optional<std::string> codigo, expected;
    } cases[] = {
        {1, "00103030080324", "001.03030.080324"},     // company, SIF, date
        {2, "04400100324", "002.04400.100324"},        // SIF and date: company from the argument
        {std::nullopt, "04400100324", "04400100324"},  // ... and without one it stays as stored
        {1, "001.02979.090324", "001.02979.090324"},   // already formatted
        {1, "  LOTE-77 ", "LOTE-77"},
        {1, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reformataCodRastreabilidade(c.empresa, c.codigo), c.expected) << c.codigo.value_or("-");
}

}  // namespace
