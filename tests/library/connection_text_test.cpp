#include "library/ConnectionText.h"
#include "library/Module.h"

#include <gtest/gtest.h>

using namespace r20::library;

TEST(ConnectionText, NamesMatchWithoutCaseValuesStayAsWritten) {
    struct Case { const char* text; const char* key; const char* value; };
    const Case cases[] = {
        {"SERVER NAME=/d/r20.db\r\nUSER NAME=ana", "SERVER NAME", "/d/r20.db"},
        {"server name=/d/r20.db", "SERVER NAME", "/d/r20.db"},
        {"SERVER NAME =/d/r20.db", "SERVER NAME", ""},          // a blank before "=" is part of the name
        {"PASSWORD=a=b=c\n", "PASSWORD", "a=b=c"},             // everything after the first "="
        {"USER NAME= ana \rPASSWORD=x", "USER NAME", " ana "},  // not trimmed; lone CR breaks lines
        {"USER NAME=first\nUSER NAME=second", "USER NAME", "first"},
        {"", "SERVER NAME", ""},
        {"no equals sign here\nnor here", "SERVER NAME", ""},
        {"DEFAULT COMPANY=12\r\n\r\n", "DEFAULT COMPANY", "12"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(valueOf(splitLines(decodeHostText(c.text)), c.key).toStdString(), c.value) << c.text;
}

TEST(ConnectionText, HostBytesInEitherEncodingAndHugeValues) {
    EXPECT_EQ(decodeHostText("USER NAME=Jo\xc3\xa3o"), QString::fromUtf8("USER NAME=João"));
    EXPECT_EQ(decodeHostText("USER NAME=Jo\xe3o"), QString::fromUtf8("USER NAME=João"));  // ANSI code page
    EXPECT_EQ(decodeHostText(nullptr), QString());
    const std::string huge = "PASSWORD=" + std::string(1 << 20, 'x');
    EXPECT_EQ(valueOf(splitLines(decodeHostText(huge.c_str())), "password").size(), 1 << 20);
}

TEST(ClockRule, ExactlyThreeHoursPassesOneSecondMoreWarns) {
    using r20::db::DateTime;
    const DateTime local = DateTime::fromParts(2024, 3, 1, 10, 0, 0);
    struct Case { DateTime server; bool mismatch; };
    const Case cases[] = {
        {DateTime::fromParts(2024, 3, 1, 13, 0, 0), false},
        {DateTime::fromParts(2024, 3, 1, 7, 0, 0), false},
        {DateTime::fromParts(2024, 3, 1, 13, 0, 1), true},
        {DateTime::fromParts(2024, 3, 1, 6, 59, 59), true},
        {DateTime::fromParts(2024, 3, 2, 10, 0, 0), true},
        {local, false},
    };
    for (const Case& c : cases) EXPECT_EQ(clockMismatch(c.server, local), c.mismatch) << c.server.toIso();
}

TEST(EntryPoints, NoExceptionLeavesAndTheMessageIsKept) {
    EXPECT_EQ(guarded([] { throw std::runtime_error("ORA-01017: invalid username/password; logon denied"); }), 1);
    EXPECT_STREQ(lastError(), "ORA-01017: invalid username/password; logon denied");
    EXPECT_EQ(guarded([] { throw 42; }), 1);
    EXPECT_STRNE(lastError(), "");
    EXPECT_EQ(guarded([] {}), 0);
    EXPECT_STREQ(lastError(), "");
}
