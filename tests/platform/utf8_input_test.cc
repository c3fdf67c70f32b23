// Typed characters put together from the terminal's bytes: valid characters
// arrive whole, an invalid byte is dropped alone and the keys around it stay.
#include "platform/utf8_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::Utf8Input;

// Feeds the bytes one at a time and collects a character whenever takeUtf8Byte reports one
// complete. The caller owns the decoder, so a sequence left unfinished here carries over into the
// next call.
std::vector<char32_t> decode(Utf8Input& in, const std::string& bytes) {
  std::vector<char32_t> out;
  for (char b : bytes) {
    char32_t ch = 0;
    if (platform::takeUtf8Byte(in, static_cast<std::uint8_t>(b), &ch)) {
      out.push_back(ch);
    }
  }
  return out;
}

TEST(Utf8Input, DeliversValidCharactersAndDropsOnlyTheInvalidBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<char32_t> chars;
  };
  // Most invalid cases end in a valid character, which shows that decoding recovers at once. In E2
  // 94 1B the Esc breaks off a three-byte sequence: the first two bytes vanish and Esc arrives.
  // Some literals are split because a hex escape swallows following hex digits, so the "a" after
  // FE would otherwise join it.
  const Case cases[] = {
      {"ascii", "a;\r", {U'a', U';', U'\r'}},
      {"two bytes", "\xc3\xa9", {U'\u00e9'}},
      {"three bytes", "\xe2\x94\x80", {U'\u2500'}},
      {"four bytes", "\xf0\x9f\x98\x80", {U'\U0001F600'}},
      {"stray continuation before Enter", "\x82\x0a", {U'\n'}},
      {"stray continuation before Esc", "\x82\x1b\x0a\x0a", {U'\x1b', U'\n', U'\n'}},
      {"impossible lead byte", "\xfd\x3b", {U';'}},
      {"FF and FE",
       "\xff\xfe"
       "a",
       {U'a'}},
      {"lead cut off by ASCII", "\xc3\x0a", {U'\n'}},
      {"three-byte lead cut off by Esc", "\xe2\x94\x1b", {U'\x1b'}},
      {"lead cut off by a lead", "\xc3\xc3\xa9", {U'\u00e9'}},
      {"overlong two bytes",
       "\xc0\x80"
       "b",
       {U'b'}},
      {"overlong three bytes",
       "\xe0\x80\xaf"
       "c",
       {U'c'}},
      {"surrogate",
       "\xed\xa0\x80"
       "d",
       {U'd'}},
      {"beyond U+10FFFF",
       "\xf4\x90\x80\x80"
       "e",
       {U'e'}},
      {"highest character", "\xf4\x8f\xbf\xbf", {U'\U0010FFFF'}},
      {"valid after invalid", "\x80\xc3\xa9\x80", {U'\u00e9'}},
  };
  for (const Case& c : cases) {
    Utf8Input in;
    EXPECT_EQ(decode(in, c.bytes), c.chars) << c.name;
  }
}

TEST(Utf8Input, ACharacterSplitBetweenBurstsIsFinishedByTheNext) {
  Utf8Input in;
  EXPECT_TRUE(decode(in, "a\xe2\x94").size() == 1);
  // The two bytes kept from the first burst supply 0x2000 and 0x500, and 80 adds zero, giving
  // U+2500.
  EXPECT_EQ(decode(in, "\x80"), std::vector<char32_t>{U'\u2500'});
}

TEST(Utf8Input, AFunctionKeyBetweenDropsTheBegunCharacter) {
  Utf8Input in;
  EXPECT_TRUE(decode(in, "\xc3").empty());
  // Without this call A9 would complete C3 into U+00E9; after it, A9 is a stray byte and yields
  // nothing.
  platform::dropPartialUtf8(in);
  EXPECT_TRUE(decode(in, "\xa9").empty());
  EXPECT_EQ(decode(in, "x"), std::vector<char32_t>{U'x'});
}

}  // namespace
