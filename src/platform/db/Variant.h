#pragma once
// A value that carries its own type tag, as the host platform's variants do.
// The tag matters: InsereClausulaIn picks its column from it and rejects some.
#include "platform/dates/DateCodec.h"

#include <cstdint>
#include <string>
#include <variant>

namespace r20::db {

// The data access's dates are the codec's.
using dates::civilFromDays;
using dates::CivilTime;
using dates::DateTime;
using dates::daysFromCivil;
using dates::daysInMonth;
using dates::isoDateTime;
using dates::isValidDate;
using dates::parseIsoDateTime;

enum class VarType : std::uint8_t {
    Empty,
    Null,
    Boolean,
    Int8,
    UInt8,
    Int16,
    UInt16,
    Int32,
    UInt32,
    Int64,
    UInt64,
    Single,
    Double,
    Currency,
    DateTime,
    AnsiString,     // 8-bit string
    UnicodeString,  // 16-bit string
    OleStr,         // the COM wide-string type
    ByRef,
    Array,  // held by reference / arrays: match no type rule
};

class Variant {
public:
    Variant() = default;  // Empty
    static Variant null();
    static Variant boolean(bool v);
    static Variant int8(std::int8_t v);
    static Variant uint8(std::uint8_t v);
    static Variant int16(std::int16_t v);
    static Variant uint16(std::uint16_t v);
    static Variant int32(std::int32_t v);
    static Variant uint32(std::uint32_t v);
    static Variant int64(std::int64_t v);
    static Variant uint64(std::uint64_t v);
    static Variant single(float v);
    static Variant dbl(double v);
    static Variant currency(double v);  // kept as 64-bit fixed point, four decimals
    static Variant dateTime(DateTime v);
    static Variant ansiString(std::string utf8);
    static Variant unicodeString(std::string utf8);
    static Variant oleStr(std::string utf8);
    static Variant tagged(VarType t);  // ByRef/Array placeholders

    VarType type() const { return type_; }
    bool isNull() const { return type_ == VarType::Empty || type_ == VarType::Null; }
    bool isNumeric() const;
    bool isString() const;

    // Conversions as the platform does them; a failed conversion throws ConversionError.
    std::int64_t toInt64() const;
    std::int32_t toInt32() const;
    double toDouble() const;
    DateTime toDateTime() const;
    std::string toString() const;  // null -> ""
    bool toBool() const;

    friend bool operator==(const Variant& a, const Variant& b);

private:
    VarType type_ = VarType::Empty;
    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string> v_;
};

}  // namespace r20::db
