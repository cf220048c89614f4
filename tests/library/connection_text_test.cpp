/*
 * Checks the helpers behind the module's entry points one at a time: turning the host's bytes into
 * text, finding a value in it, comparing two clocks and keeping exceptions inside. Connection text
 * passes through decodeHostText, then splitLines, then valueOf, so a failing row may lie in any of
 * the three. Table rows print their own input when they fail.
 */
#include "library/ConnectionText.h"
#include "library/Module.h"

#include <gtest/gtest.h>

using namespace r20::library;

TEST(ConnectionText, NamesMatchWithoutCaseValuesStayAsWritten) {
    struct Case {
        const char* text;
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"SERVER NAME=/d/r20.db\r\nUSER NAME=ana", "SERVER NAME", "/d/r20.db"},
        {"server name=/d/r20.db", "SERVER NAME", "/d/r20.db"},
        {"SERVER NAME =/d/r20.db", "SERVER NAME", ""},          // a blank before "=" is part of the name
        {"PASSWORD=a=b=c\n", "PASSWORD", "a=b=c"},              // everything after the first "="
        {"USER NAME= ana \rPASSWORD=x", "USER NAME", " ana "},  // not trimmed; lone CR breaks lines
        {"USER NAME=first\nUSER NAME=second", "USER NAME", "first"},
        {"", "SERVER NAME", ""},
        {"no equals sign here\nnor here", "SERVER NAME", ""},
        {"DEFAULT COMPANY=12\r\n\r\n", "DEFAULT COMPANY", "12"},
    };
    // A name that is not found gives an empty value, not an error, as the rows without a match
    // show.
    for (const Case& c : cases)
        EXPECT_EQ(valueOf(splitLines(decodeHostText(c.text)), c.key).toStdString(), c.value) << c.text;
}

TEST(ConnectionText, HostBytesInEitherEncodingAndHugeValues) {
    // The accented letter is two bytes in UTF-8 and one in the code page. A lone \xe3 before "o"
    // is not valid UTF-8, which is what sends the second text to the other encoding.
    EXPECT_EQ(decodeHostText("USER NAME=Jo\xc3\xa3o"), QString::fromUtf8("USER NAME=João"));
    EXPECT_EQ(decodeHostText("USER NAME=Jo\xe3o"), QString::fromUtf8("USER NAME=João"));  // ANSI code page
    // A null pointer is accepted. QString treats null and empty as equal, so this does not tell
    // the two apart.
    EXPECT_EQ(decodeHostText(nullptr), QString());
    const std::string huge = "PASSWORD=" + std::string(1 << 20, 'x');
    EXPECT_EQ(valueOf(splitLines(decodeHostText(huge.c_str())), "password").size(), 1 << 20);
}

TEST(ConnectionText, AnsiBytesAreWindows1252) {
    struct Case {
        const char* bytes;
        char16_t expected;
    };
    const Case cases[] = {
        {"\x80", u'\u20AC'},  // euro sign
        {"\x82", u'\u201A'},
        {"\x85", u'\u2026'},
        {"\x8A", u'\u0160'},
        {"\x8C", u'\u0152'},
        {"\x8E", u'\u017D'},
        {"\x91", u'\u2018'},
        {"\x92", u'\u2019'},
        {"\x93", u'\u201C'},
        {"\x94", u'\u201D'},
        {"\x96", u'\u2013'},
        {"\x97", u'\u2014'},
        {"\x99", u'\u2122'},
        {"\x9C", u'\u0153'},
        {"\x9E", u'\u017E'},
        {"\x9F", u'\u0178'},
        // undefined in the code page: the C1 character of the same number, nothing dropped
        {"\x81", u'\u0081'},
        {"\x8D", u'\u008D'},
        {"\x8F", u'\u008F'},
        {"\x90", u'\u0090'},
        {"\x9D", u'\u009D'},
        {"\x7F", u'\u007F'},
        {"\xA0", u'\u00A0'},
        {"\xE3", u'\u00E3'},
        {"\xFF", u'\u00FF'},
    };
    for (const Case& c : cases) {
        // The byte sits at index 3 of five characters. The "o" after it cannot continue a UTF-8
        // sequence, so a lead byte such as \xE3 stays invalid as UTF-8.
        const QString s = decodeHostText((std::string("pre") + c.bytes + "o").c_str());
        // Must hold before at(3) is read; a dropped byte would give 4.
        ASSERT_EQ(s.size(), 5) << int(static_cast<unsigned char>(c.bytes[0]));
        EXPECT_EQ(s.at(3).unicode(), c.expected) << int(static_cast<unsigned char>(c.bytes[0]));
    }
    // Valid UTF-8 stays UTF-8; one stray byte makes the whole text Windows-1252.
    EXPECT_EQ(decodeHostText("pre\xe2\x82\xaco"), QString::fromUtf8("pre€o"));
    // The final \x80 is invalid on its own, so the earlier pair is read byte by byte too: \xc3
    // gives Ã and \xa3 gives £.
    EXPECT_EQ(decodeHostText("Jo\xc3\xa3o \x80"), QString::fromUtf8("JoÃ£o €"));
    EXPECT_EQ(decodeHostText("senha\x93x\x94"), QString::fromUtf8("senha“x”"));
}

TEST(ClockRule, ExactlyThreeHoursPassesOneSecondMoreWarns) {
    using r20::db::DateTime;
    const DateTime local = DateTime::fromParts(2024, 3, 1, 10, 0, 0);
    struct Case {
        DateTime server;
        bool mismatch;
    };
    const Case cases[] = {
        {DateTime::fromParts(2024, 3, 1, 13, 0, 0), false}, {DateTime::fromParts(2024, 3, 1, 7, 0, 0), false},
        {DateTime::fromParts(2024, 3, 1, 13, 0, 1), true},  {DateTime::fromParts(2024, 3, 1, 6, 59, 59), true},
        {DateTime::fromParts(2024, 3, 2, 10, 0, 0), true},  {local, false},
    };
    // The limit works in both directions: 13:00:00 and 07:00:00 are 10800 seconds from 10:00:00
    // and pass, while 13:00:01 and 06:59:59 are 10801 away and do not.
    for (const Case& c : cases) EXPECT_EQ(clockMismatch(c.server, local), c.mismatch) << c.server.toIso();
}

TEST(EntryPoints, NoExceptionLeavesAndTheMessageIsKept) {
    EXPECT_EQ(guarded([] { throw std::runtime_error("ORA-01017: invalid username/password; logon denied"); }), 1);
    EXPECT_STREQ(lastError(), "ORA-01017: invalid username/password; logon denied");
    // An int carries no text, so only the presence of some message is checked.
    EXPECT_EQ(guarded([] { throw 42; }), 1);
    EXPECT_STRNE(lastError(), "");
    // A call that succeeds also clears the message left by the failure before it.
    EXPECT_EQ(guarded([] {}), 0);
    EXPECT_STREQ(lastError(), "");
}
