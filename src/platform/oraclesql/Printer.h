#pragma once
// How each target spells what the shared passes decided: identifiers, table and
// routine names, the support functions, and the few constructs whose text differs.
#include "platform/oraclesql/Ast.h"
#include "platform/oraclesql/Translator.h"

#include <optional>
#include <string>
#include <vector>

namespace r20::oraclesql {

// Type of a value as the passes infer it.
enum class SqlType { Unknown, Null, Number, Text, Date };

class Printer {
public:
    virtual ~Printer() = default;
    virtual Dialect dialect() const = 0;

    // An identifier (lower case unless it was quoted), quoted where the target needs it.
    virtual std::string ident(const std::string& name) const = 0;
    // A string literal holding text exactly, whatever the server's settings.
    virtual std::string stringLiteral(const std::string& text) const = 0;
    // A result column's name as Oracle gives it, and a reference to it from outside its view.
    virtual std::string resultName(const std::string& oracleName) const = 0;
    virtual std::string viewColumn(const std::string& oracleName) const = 0;

    // A table of the FROM (folded name), named emitName in the text.
    virtual std::string fromTable(const std::string& folded, const std::string& emitName, const Catalog& c) const = 0;
    // A client table of the FROM (Catalog::isClientTable), read from bound
    // arrays (each added to arrays once); key: only that list's rows.
    virtual std::string clientTable(const std::string& folded, const std::string& emitName, const Catalog& c,
                                    std::optional<long long> key, std::vector<BoundArray>& arrays) const {
        (void)key, (void)arrays;
        return fromTable(folded, emitName, c);
    }
    // One column of a client table as a bound array ("CAST(:p AS numeric[])",
    // added to arrays once), where the target reads arrays; else none.
    virtual std::optional<std::string> clientColumn(const std::string& folded, const std::string& column,
                                                    const Catalog& c, std::vector<BoundArray>& arrays) const {
        (void)folded, (void)column, (void)c, (void)arrays;
        return std::nullopt;
    }
    // The target table of INSERT/UPDATE/DELETE, and its alias where columns are qualified by it.
    virtual std::string dmlTable(const std::string& folded, const Catalog& c) const = 0;
    virtual std::string dmlTableWithAlias(const std::string& folded, const Catalog& c) const = 0;
    // A stored routine: SCHEMA.PKG.ROUTINE, SCHEMA.ROUTINE or PKG.ROUTINE.
    virtual std::string routine(const ast::Name& name) const = 0;
    // A support function by its SQLite name ("ora_div").
    virtual std::string function(const std::string& sqliteName) const = 0;

    // Joins of inner tables ahead of LEFT JOINs whose ON names any of them, and
    // of an inner table after them (its condition stays in WHERE).
    virtual std::string innerJoinBeforeOuter() const = 0;
    virtual std::string lateInnerJoin() const = 0;
    // a IS b in SQLite's sense: equal, or both NULL.
    virtual std::string nullSafeEqual(const std::string& a, const std::string& b) const = 0;
    // Appended to LIKE without ESCAPE (Oracle has no default escape character).
    virtual std::string likeWithoutEscape() const = 0;
    // NULL of a known type (a result column whose type the other branches of a UNION give).
    virtual std::string typedNull(SqlType t) const = 0;
    // A parameter's value (":name", or the column a batched run reads it from), typed where the statement fixes it.
    virtual std::string param(const std::string& value, SqlType t) const = 0;
    // One operand of ||, already text when its type is Date.
    virtual std::string concatOperand(const std::string& sql, SqlType t) const = 0;
    // Oracle's a || b || ...: NULL reads as '', and '' is NULL. Null: the support function.
    virtual std::optional<std::string> concat(const std::vector<std::string>& operands) const {
        (void)operands;
        return std::nullopt;
    }
    // GREATEST/LEAST: NULL when any argument is NULL.
    virtual std::string greatestLeast(bool greatest, const std::vector<std::string>& args) const = 0;
    // Whether an INSERT/UPDATE value of this type goes through NULLIF(v, '').
    virtual bool emptyTextCheck(SqlType t, bool isParam) const = 0;
    // Whether + - * on numbers are exact decimal as written (else support functions do them).
    virtual bool exactArithmetic() const = 0;
    // Whether the target needs the types of parameters and of NULLs in UNION
    // branches fixed in the text (a first pass infers them).
    virtual bool needsTypes() const = 0;
};

const Printer& printerFor(Dialect d);

}  // namespace r20::oraclesql
