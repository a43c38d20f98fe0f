// The program's Russian wording: the noun form for a count, the quotation marks, and the
// system's reasons, which keep to Russian whatever the locale and reach the code page whatever
// the locale's encoding.
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "Environment.h"
#include "SysError.h"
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

// Outside a Russian locale the reason is the number alone, so no message mixes languages; in
// a Russian one the system's own text comes in the code page, not as its UTF-8 bytes.
TEST(Wording, SystemReasonsKeepToRussian) {
    for (const char* locale : {"C", "POSIX", "C.UTF-8"}) {
        ASSERT_TRUE(UnderLocale(locale, [&] {
            EXPECT_EQ(SystemErrorWords(EINVAL), "системная ошибка 22"_w) << locale;
            EXPECT_EQ(SystemErrorWords(ECONNREFUSED),
                      "системная ошибка "_w + IntToStr(ECONNREFUSED))
                << locale;
            EXPECT_EQ(SystemErrorWords(9999), "системная ошибка 9999"_w) << locale;
            EXPECT_TRUE(RussianSysErrorMessage(EINVAL).IsEmpty()) << locale;
        })) << locale;
    }
    if (!UnderLocale("ru_RU.UTF-8", [] {
            EXPECT_EQ(SysErrorMessage(EACCES), "Отказано в доступе"_w);
            EXPECT_EQ(SystemErrorWords(EACCES), "Отказано в доступе, код ошибки 13"_w);
            EXPECT_EQ(SystemErrorWords(ECONNREFUSED),
                      "В соединении отказано, код ошибки "_w + IntToStr(ECONNREFUSED));
        })) {
        GTEST_SKIP() << "no ru_RU.UTF-8 locale here";
    }
}

// The system's texts come in the locale's encoding: whatever the code page holds reaches it,
// the rest becomes "?", and nothing is read as if it were the code page already.
TEST(Wording, LocaleTextsConvertToTheCodePage) {
    const struct {
        const char* name;
        std::string raw;
        const char* codeset;
        Text expected;
    } rows[] = {
        {"Russian in UTF-8", "Отказано в доступе", "UTF-8", "Отказано в доступе"_w},
        {"Russian in KOI8-R", "\xef\xd4\xcb\xc1\xda\xc1\xce\xcf", "KOI8-R", "Отказано"_w},
        {"ASCII", "Permission denied", "ANSI_X3.4-1968", "Permission denied"},
        {"outside the code page", "Zugriff verweigert: Straße", "UTF-8",
         "Zugriff verweigert: Stra?e"},
        {"no Latin or Cyrillic", "权限不够", "UTF-8", "????"},
        {"beyond 16 bits, one character", "a\xF0\x9F\x93\x81z", "UTF-8", "a?z"},
        {"invalid byte",
         "ab\xFF"
         "cd",
         "UTF-8", "ab?cd"},
        {"cut-off sequence", "ab\xD0", "UTF-8", "ab?"},
        {"unknown codeset keeps ASCII", "Отказ: no", "NO-SUCH-CODESET", "??????????: no"},
        {"empty", "", "UTF-8", ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(LocaleTextToAnsi(row.raw, row.codeset), row.expected) << row.name;
    }
}

}  // namespace
