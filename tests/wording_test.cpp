// The program's Russian wording: the noun form for a count, the quotation marks, and the
// system's reasons, which keep to Russian whatever the locale.
#include <cerrno>

#include <gtest/gtest.h>

#include "Environment.h"
#include "Wording.h"

namespace {

TEST(Wording, TheNounFormFollowsTheCountsLastDigits) {
    const struct {
        long long count;
        const char* form;
    } rows[] = {
        {0, "many"},   {1, "one"},   {2, "few"},     {4, "few"},       {5, "many"},
        {11, "many"},  {12, "many"}, {14, "many"},   {15, "many"},     {21, "one"},
        {22, "few"},   {24, "few"},  {25, "many"},   {101, "one"},     {111, "many"},
        {112, "many"}, {122, "few"}, {1000, "many"}, {1000001, "one"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(PluralForm(row.count, "one", "few", "many"), Text(row.form)) << row.count;
    }
}

TEST(Wording, QuotesInGuillemets) {
    EXPECT_EQ(Quoted("/home/a b"), "«/home/a b»"_w);
    EXPECT_EQ(Quoted(Text()), "«»"_w);
}

// Outside a Russian locale the reason is the number alone, so no message mixes languages.
TEST(Wording, SystemReasonsKeepToRussian) {
    for (const char* locale : {"C", "POSIX", "C.UTF-8"}) {
        ASSERT_TRUE(UnderLocale(locale, [&] {
            EXPECT_EQ(SystemErrorWords(EINVAL), "системная ошибка 22"_w) << locale;
            EXPECT_EQ(SystemErrorWords(9999), "системная ошибка 9999"_w) << locale;
        })) << locale;
    }
    if (!UnderLocale("ru_RU.UTF-8", [] {
            EXPECT_EQ(SystemErrorWords(EACCES), "Отказано в доступе, код ошибки 13"_w);
        })) {
        GTEST_SKIP() << "no ru_RU.UTF-8 locale here";
    }
}

}  // namespace
