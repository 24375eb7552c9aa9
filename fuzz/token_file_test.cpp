// The token file reader follows libFuzzer's rules for -dict= files: what it accepts, what it
// refuses (and so would stop libFuzzer), and the project's own token files.
#include "token_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace qlx::fuzz {
namespace {

// `name` becomes the test's name through the instantiation's lambda. `tokens` is compared only
// when `accepted` is true.
struct LineCase {
  const char* name;
  std::string text;
  std::vector<std::string> tokens;  // expected when accepted
  bool accepted;
};

class TokenLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(TokenLineTest, ReadsLikeLibFuzzer) {
  const LineCase& param = GetParam();
  // The vector starts non-empty so the test shows that ParseTokenFile clears it on both success
  // and failure.
  std::vector<std::string> tokens{"stale"};
  std::string error;
  // The error text is printed with a failed check, so the refused line's number shows.
  EXPECT_EQ(ParseTokenFile(param.text, tokens, error), param.accepted) << error;
  if (param.accepted) {
    EXPECT_EQ(tokens, param.tokens);
    EXPECT_EQ(error, "");
  } else {
    EXPECT_TRUE(tokens.empty());
    EXPECT_FALSE(error.empty());
  }
}

// "a\"b" is accepted because the token runs from the first quote to the last one. "empty=\"\"" is
// refused because the two quotes need at least one character between them. Raw bytes above 0x7F
// are refused because isprint rejects them in the default C locale, while \xFF escapes of them
// pass. Each case name must be unique, since the lambda makes it the test's name.
INSTANTIATE_TEST_SUITE_P(
    Cases, TokenLineTest,
    ::testing::Values(LineCase{"PlainAndNamed", "\"abc\"\nkw=\"def\"\n", {"abc", "def"}, true},
                      LineCase{"HexEscapes",
                               "lf=\"\\x0A\"\ncrlf=\"\\x0d\\x0A\"\nnul=\"\\x00\"\n",
                               {"\n", "\r\n", std::string(1, '\0')},
                               true},
                      LineCase{"BackslashAndQuote",
                               "a=\"\\\\\"\nb=\"\\\"\"\nc=\"x\\\\n\"\n",
                               {"\\", "\"", "x\\n"},
                               true},
                      LineCase{"HighByteEscape", "\"\\xFF\\xfe\"", {"\xFF\xFE"}, true},
                      LineCase{"CommentsBlanksAndCrLf",
                               "# note\n\n   \n  # indented\r\n x=\"a b\"  \r\n",
                               {"a b"},
                               true},
                      LineCase{"TabInsideTheQuotes", "\"a\tb\"", {"a\tb"}, true},
                      LineCase{"QuoteInsideWithoutEscape", "\"a\"b\"", {"a\"b"}, true},
                      LineCase{"LastLineWithoutLineEnd", "\"a\"\n\"b\"", {"a", "b"}, true},
                      LineCase{"OnlyComments", "# nothing here\n", {}, true},
                      // libFuzzer knows no \n, \r or \t escape: the whole file is refused.
                      LineCase{"NewlineEscape", "ok=\"a\"\nlf=\"\\n\"\n", {}, false},
                      LineCase{"CarriageReturnEscape", "cr=\"\\r\"", {}, false},
                      LineCase{"TabEscape", "tab=\"\\t\"", {}, false},
                      LineCase{"ShortHexEscape", "\"\\x4\"", {}, false},
                      LineCase{"BadHexDigit", "\"\\x4g\"", {}, false},
                      LineCase{"BackslashBeforeClosingQuote", "\"ab\\\"", {}, false},
                      LineCase{"EmptyToken", "empty=\"\"", {}, false},
                      LineCase{"NoClosingQuote", "x=\"abc", {}, false},
                      LineCase{"TextAfterClosingQuote", "\"abc\" x", {}, false},
                      LineCase{"NoQuotes", "word", {}, false},
                      LineCase{"RawHighByte", "\"caf\xC3\xA9\"", {}, false},
                      LineCase{"ControlCharacter", "\"a\x01\"", {}, false},
                      LineCase{"EmptyFile", "", {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TokenFile, ErrorNamesTheLineLikeLibFuzzer) {
  std::vector<std::string> tokens;
  std::string error;
  EXPECT_FALSE(ParseTokenFile("# tokens\nlf=\"\\n\"\n", tokens, error));
  EXPECT_EQ(error, "error in line 2");
}

// Every token file of the targets loads, with tokens, under libFuzzer's rules.
TEST(TokenFile, EveryTargetDictionaryLoads) {
  size_t files = 0;
  // Only the folder's own entries are scanned, not subfolders, and only files ending in ".dict"
  // are read.
  for (const auto& item : std::filesystem::directory_iterator(QLX_FUZZ_DIR)) {
    if (item.path().extension() != ".dict") continue;
    SCOPED_TRACE(item.path().string());
    // The file is read in binary so that CR LF reach the parser unchanged; the CR is then trimmed
    // as a trailing blank.
    std::ifstream in(item.path(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> tokens;
    std::string error;
    EXPECT_TRUE(ParseTokenFile(text, tokens, error)) << error;
    // A file with only comments parses, but it fails here because a target's token file must give
    // at least one token.
    EXPECT_FALSE(tokens.empty());
    // Only .dict files are counted. The count below then shows that the folder really held the
    // token files.
    ++files;
  }
  // One token file per target: the loop must have seen them, not an empty folder.
  EXPECT_GE(files, 8u);
}

}  // namespace
}  // namespace qlx::fuzz
