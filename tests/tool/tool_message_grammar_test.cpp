// The words the tool and the library give the operator: "an" before a vowel
// sound and "a" before a consonant sound, in every string of the tool's,
// the library's and the Python package's sources and in every result
// code's meaning; an article whose word is put in at run time comes from
// withArticle, never from a string that ends in "a " or "an ".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "fru_journals.h"
#include "fru_results.h"
#include "indefinite_article.h"

namespace {

namespace fs = std::filesystem;

/* Each article and the word after it that do not go together. */
std::vector<std::string> misusedArticles(const std::string& text) {
    static const std::regex kArticle(R"(\b([Aa]n?) ([A-Za-z][A-Za-z'-]*))");
    std::vector<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), kArticle), end; it != end; ++it) {
        std::string article = (*it)[1];
        article[0] = char(std::tolower(static_cast<unsigned char>(article[0])));
        if (article != indefiniteArticle((*it)[2])) found.push_back((*it)[0]);
    }
    return found;
}

/* The string literals of a source file, those written apart but joined
 * (only white space between them) taken as one. */
std::vector<std::string> literalsOf(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string source = text.str();
    static const std::regex kLiteral(R"lit("((?:[^"\\\n]|\\.)*)")lit");
    std::vector<std::string> literals;
    size_t lastEnd = std::string::npos;
    for (std::sregex_iterator it(source.begin(), source.end(), kLiteral), end; it != end; ++it) {
        const size_t start = size_t(it->position(0));
        const bool joined = lastEnd != std::string::npos &&
                            source.find_first_not_of(" \t\r\n", lastEnd) == start && !literals.empty();
        if (joined)
            literals.back() += (*it)[1];
        else
            literals.push_back((*it)[1]);
        lastEnd = start + size_t(it->length(0));
    }
    return literals;
}

std::vector<fs::path> sourcesUnder(const std::vector<const char*>& folders) {
    std::vector<fs::path> files;
    for (const char* folder : folders)
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(ORVANE_SOURCE_DIR) / folder)) {
            const std::string extension = entry.path().extension().string();
            if (entry.is_regular_file() && (extension == ".cpp" || extension == ".h" || extension == ".py"))
                files.push_back(entry.path());
        }
    return files;
}

TEST(MessageGrammar, TheArticleFollowsTheSoundOfTheWord) {
    const struct {
        const char* word;
        const char* article;
    } cases[] = {
        {"unreadable", "an"}, {"untrusted", "an"}, {"unplaceable", "an"}, {"outdated", "an"}, {"error", "an"},
        {"hour", "an"},       {"pending", "a"},    {"damaged", "a"},      {"user", "a"},      {"unique", "a"},
        {"one", "a"},         {"FRU", "a"},        {"Installation", "an"}, {"update", "an"},
    };
    for (const auto& c : cases) EXPECT_STREQ(c.article, indefiniteArticle(c.word)) << c.word;
}

TEST(MessageGrammar, EveryJournalStateReadsWithItsArticle) {
    const char* const expected[] = {"a pending",         "an unreadable", "a damaged",    "a foreign",
                                    "an unplaceable",    "an untrusted",  "a superseded"};
    for (int state = 0; state < int(sizeof expected / sizeof expected[0]); ++state)
        EXPECT_EQ(expected[state], withArticle(journalStateName(state)));
}

TEST(MessageGrammar, ResultMeaningsUseTheRightArticle) {
    int codes[64];
    const int count = orvaneResultCodes(codes, 64);
    ASSERT_GT(count, 0);
    for (int i = 0; i < count && i < 64; ++i)
        EXPECT_TRUE(misusedArticles(orvaneResultMeaning(codes[i])).empty())
            << orvaneResultName(codes[i]) << ": " << orvaneResultMeaning(codes[i]);
}

TEST(MessageGrammar, SourceStringsUseTheRightArticleAndComposeNone) {
    static const std::regex kDanglingArticle(R"((^|\s)[Aa]n? $)");
    int literals = 0;
    for (const fs::path& file : sourcesUnder({"tools/orvane", "lib/libOrvane", "python/src", "python/orvane"}))
        for (const std::string& literal : literalsOf(file)) {
            ++literals;
            for (const std::string& misuse : misusedArticles(literal))
                ADD_FAILURE() << file.string() << ": \"" << misuse << "\" in \"" << literal << "\"";
            EXPECT_FALSE(std::regex_search(literal, kDanglingArticle))
                << file.string() << ": \"" << literal << "\" leaves its article's word to run time: use withArticle";
        }
    EXPECT_GT(literals, 1000) << "the sources were found";
}

} // namespace
