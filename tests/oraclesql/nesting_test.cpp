// Deep nesting is refused with a named error, never a crash, on the smallest
// stack a host thread may give the library (512 KB).
#include "platform/oraclesql/Translator.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <string>

namespace r20::oraclesql::test {
namespace {

// A sanitizer's frames are several times larger (and ThreadSanitizer's own
// per-thread state takes much of a small stack): there the same statements
// within the limits need a larger stack, while on 512 KB each one translates
// or is refused by name (the stack itself is checked), never a crash. The
// compiler says which sanitizer is on, whichever way the build asked for it.
#if defined(R20_SANITIZED) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Runs f on a thread with a stack of `bytes` (512 KB by default).
void onSmallStack(std::function<void()> f, std::size_t bytes = 512 * 1024) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
    pthread_t t;
    auto body = [](void* p) -> void* {
        (*static_cast<std::function<void()>*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&t, &attr, body, &f), 0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
}

std::string repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// "" when the text translates for both targets, else the first refusal.
std::string outcome(const std::string& sql, std::size_t stack = 512 * 1024) {
    std::string r;
    onSmallStack(
        [&] {
            CatalogData d;
            d.tables["t__item"].columns = {{"id", ColumnHint::Number}};
            auto cat = catalogFromData(d);
            try {
                translate(sql, *cat, Dialect::SQLite);
                translate(sql, *cat, Dialect::PostgreSQL);
            } catch (const TranslationError& e) {
                r = e.what();
            }
        },
        stack);
    clearTranslationCache();
    return r;
}

TEST(Nesting, DeepTextIsRefusedByNameOnA512KStack) {
    struct Case {
        std::string sql, error;
    } cases[] = {
        {"SELECT " + repeat("(", 2000) + "1" + repeat(")", 2000) + " FROM DUAL", "aninhamento profundo demais"},
        {"SELECT " + repeat("(", 10000) + "1" + repeat(")", 10000) + " FROM DUAL", "aninhamento profundo demais"},
        {"SELECT 1 FROM DUAL WHERE " + repeat("NOT ", 20000) + "1 = 1", "aninhamento profundo demais"},
        {"SELECT " + repeat("- ", 20000) + "1 FROM DUAL", "aninhamento profundo demais"},
        {"SELECT 1 FROM DUAL WHERE 1 = 1" + repeat(" AND 1 = 1", 10000), "expressão longa demais"},
        {"SELECT 'a'" + repeat(" || 'a'", 10000) + " FROM DUAL", "expressão longa demais"},
        {"SELECT 1 FROM DUAL WHERE " + repeat("EXISTS (SELECT 1 FROM DUAL WHERE ", 500) + "1 = 1" + repeat(")", 500),
         "aninhamento profundo demais"},
        {"SELECT * FROM " + repeat("(SELECT * FROM ", 500) + "t.item" + repeat(")", 500),
         "aninhamento profundo demais"},
        // Within the limits, on the same stack.
        {"SELECT " + repeat("(", 90) + "id" + repeat(")", 90) + " FROM t.item", ""},
        {"SELECT id FROM t.item WHERE id = 1" + repeat(" AND id = 1", 120), ""},
        {"SELECT 1 FROM DUAL WHERE " + repeat("EXISTS (SELECT 1 FROM DUAL WHERE ", 30) + "1 = 1" + repeat(")", 30), ""},
    };
    for (const Case& c : cases) {
        const std::string got = outcome(c.sql);
        if (c.error.empty() && !kSanitized) {
            EXPECT_EQ(got, "") << c.sql.substr(0, 80);
        } else if (c.error.empty()) {
            EXPECT_TRUE(got.empty() || got.find("aninhamento profundo demais") != std::string::npos)
                << got << " / " << c.sql.substr(0, 80);
            EXPECT_EQ(outcome(c.sql, 4 * 512 * 1024), "") << c.sql.substr(0, 80);
        } else if (kSanitized && got.find("aninhamento profundo demais") != std::string::npos) {
            // A sanitizer's stack runs out before the length limit: refused by name all the same.
        } else EXPECT_NE(got.find(c.error), std::string::npos) << got << " / " << c.sql.substr(0, 80);
    }
}

}  // namespace
}  // namespace r20::oraclesql::test
