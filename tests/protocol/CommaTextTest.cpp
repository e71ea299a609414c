/*
 * Checks that TStringList turns its items into comma text and back byte for byte: fixed encode and
 * decode tables, decoding that replaces the list, CRLF-ended Text, and thousands of random lists
 * that must survive an encode then decode. Each list is built over a code page, and that page
 * decides how many bytes one character step takes. So the same bytes split differently in the
 * system page and in the fake double-byte page, where a byte after a lead byte is never read as a
 * separator or a quote.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "protocol/FakeDoubleByteCodePage.h"
#include "protocol/TStringList.h"

namespace nb {
namespace {

using namespace std::string_literals;
using Items = std::vector<std::string>;

// Adds the items one at a time to a list over the given code page, which is the system page unless
// a test passes the fake one.
TStringList ListOf(const Items& items, const CodePage& codePage = SystemCodePage()) {
  TStringList list(codePage);
  for (const std::string& item : items) {
    list.Add(item);
  }
  return list;
}

// A fresh list on each call, so no earlier items can show up in the result.
Items Decode(std::string_view text, const CodePage& codePage = SystemCodePage()) {
  TStringList list(codePage);
  list.SetCommaText(text);
  return list.Items();
}

struct EncodeCase {
  const char* name;
  Items items;
  std::string commaText;
};

// The cases show the quoting rule: an item is quoted when it holds a blank, a comma, a double
// quote or a byte from 1 to 32, and its double quotes are doubled. A lone empty item is written as
// "" because an empty text means no items, while empty items among others stay bare: {"a", ""}
// gives "a,".
TEST(CommaText, EncodesEachListByteExactly) {
  const EncodeCase cases[] = {
      {"no items", {}, ""},
      {"one empty item", {""}, R"("")"},
      {"two items", {"a", "b"}, "a,b"},
      {"empty item between", {"a", "", "b"}, "a,,b"},
      {"empty item last", {"a", ""}, "a,"},
      {"empty item first", {"", "a"}, ",a"},
      {"two empty items", {"", ""}, ","},
      {"blank", {"hello world"}, R"("hello world")"},
      {"comma", {"a,b"}, R"("a,b")"},
      {"double quote", {R"(x"y)"}, R"("x""y")"},
      {"leading double quote", {R"("a)"}, R"("""a")"},
      {"control characters", {"a\tb", "c\r\nd"}, "\"a\tb\",\"c\r\nd\""},
      {"blank range ends at 32", {"\x01", "!", " "}, "\"\x01\",!,\" \""},
      {"DEL, high bytes and NUL are ordinary", {"\x7F\x80\xFF", "a\0b"s}, "\x7F\x80\xFF,a\0b"s},
  };
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ListOf(c.items).CommaText(), c.commaText);
  }
}

struct DecodeCase {
  std::string commaText;
  Items items;
};

// Blanks and control bytes split items as a comma does. A trailing comma gives an empty last item
// ("a," and "a ,"), but a blank after that comma drops it ("a, " gives only "a"). An unclosed
// quote takes the rest of the text, and a quote inside an unquoted item is kept as it is.
TEST(CommaText, DecodesEachTextToItsItems) {
  const DecodeCase cases[] = {
      {"", {}},
      {" \t\r\n ", {}},
      {R"("")", {""}},
      {"a,b", {"a", "b"}},
      {"a b", {"a", "b"}},
      {"a , b", {"a", "b"}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},
      {"a ,", {"a", ""}},
      {"a, ", {"a"}},
      {"a,\t", {"a"}},
      {",a", {"", "a"}},
      {" ,a", {"", "a"}},
      {",", {"", ""}},
      {",,", {"", "", ""}},
      {R"("a b")", {"a b"}},
      {"\"a\r\n,b\"", {"a\r\n,b"}},
      {R"("a"b)", {"a", "b"}},
      {R"("a" ,b)", {"a", "b"}},
      {R"(ab"cd)", {R"(ab"cd)"}},
      {R"("x""y")", {R"(x"y)"}},
      {R"("""")", {R"(")"}},
      {R"("a,b)", {"a,b"}},
      {R"("a""b)", {R"(a"b)"}},
      {R"(")", {""}},
      {"name: hello, world", {"name:", "hello", "world"}},
      {"a\0b,\0"s, {"a\0b"s, "\0"s}},
  };
  // PrintToString escapes the bytes, so a NUL, CR or tab in a failing case shows up in the trace.
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.commaText));
    EXPECT_EQ(Decode(c.commaText), c.items);
  }
}

// The old item must be gone after decoding, and an empty text must leave no items at all.
TEST(CommaText, DecodingReplacesTheWholeList) {
  TStringList list;
  list.Add("old");
  list.SetCommaText("new");
  EXPECT_EQ(list.Items(), Items{"new"});
  list.SetCommaText("");
  EXPECT_EQ(list.Count(), 0U);
}

// Every item gets a CRLF after it, the last and empty ones included, so one empty item gives
// "\r\n" and no items give "".
TEST(CommaText, TextEndsEveryItemWithCrLf) {
  EXPECT_EQ(ListOf({}).Text(), "");
  EXPECT_EQ(ListOf({""}).Text(), "\r\n");
  EXPECT_EQ(ListOf({"a", "", "b c"}).Text(), "a\r\n\r\nb c\r\n");
}

// Characters that a well-formed item in either code page may hold: the fake
// double-byte page never sees a lead byte without its trail byte, which the
// separators written after an item would otherwise complete.
std::string RandomItem(std::mt19937& random, bool doubleByte) {
  // The s suffix keeps the embedded NUL, which would end a plain literal early.
  static const std::string specials = " \",\r\n\t\0\xFF"s;
  std::uniform_int_distribution<int> length(0, 8);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<std::size_t> special(0, specials.size() - 1);
  // Specials are picked 40% of the time so that quoting, doubling and splitting come up often.
  std::bernoulli_distribution pickSpecial(0.4);
  const auto nextByte = [&] {
    return pickSpecial(random) ? specials[special(random)] : static_cast<char>(byte(random));
  };
  std::string item;
  for (int n = length(random); n > 0; --n) {
    const char c = nextByte();
    item += c;
    // A lead byte always gets a byte after it, so an item can be up to 16 bytes long.
    if (doubleByte && test::FakeDoubleByteCodePage::IsLeadByte(c)) {
      item += nextByte();
    }
  }
  return item;
}

class CommaTextRoundTrip : public testing::TestWithParam<bool> {};

TEST_P(CommaTextRoundTrip, DecodingTheEncodingGivesBackTheList) {
  const bool doubleByte = GetParam();
  const test::FakeDoubleByteCodePage fakePage;
  const CodePage& codePage = doubleByte ? static_cast<const CodePage&>(fakePage) : SystemCodePage();
  // A fixed seed makes a failing round come back the same on every run.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> count(0, 6);
  for (int round = 0; round < 5000; ++round) {
    Items items;
    for (int n = count(random); n > 0; --n) {
      items.push_back(RandomItem(random, doubleByte));
    }
    const std::string commaText = ListOf(items, codePage).CommaText();
    SCOPED_TRACE(testing::PrintToString(commaText));
    // ASSERT stops at the first list that does not come back, so one failure is not repeated
    // across thousands of rounds.
    ASSERT_EQ(Decode(commaText, codePage), items);
  }
}

INSTANTIATE_TEST_SUITE_P(CodePages, CommaTextRoundTrip, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& param) {
                           return param.param ? "FakeDoubleByte" : "System";
                         });

// The trail bytes here equal a comma, a double quote and a blank; taken for
// those, they would split, quote or end the items.
TEST(CommaText, TrailBytesAreNeverSpecial) {
  const test::FakeDoubleByteCodePage fakePage;

  // In the fake page "\x81," is one character, so its comma neither splits the item nor makes it
  // quoted.
  EXPECT_EQ(ListOf({"\x81,", "\x82\"", "\x83 "}, fakePage).CommaText(), "\x81,,\x82\",\x83 ");
  // The blank forces quotes, but the double quote after 0x81 is a trail byte and is not doubled;
  // only the closing quote follows it.
  EXPECT_EQ(ListOf({"a b\x81\""}, fakePage).CommaText(), "\"a b\x81\"\"");

  // 0x82 followed by a blank is one character, so that blank does not end the first item.
  EXPECT_EQ(Decode("\x81,\x82 ,x", fakePage), (Items{"\x81,\x82 ", "x"}));
  EXPECT_EQ(Decode("\"\x81\"x\"", fakePage), Items{"\x81\"x"});
  // The same texts in the system code page, where neither byte pair is a
  // character, to show what the stepping changes.
  EXPECT_EQ(Decode("\x81,\x82 ,x"), (Items{"\x81", "\x82", "x"}));
  // Here the quote after 0x81 closes the quoted item, and x" becomes an unquoted item that keeps
  // its quote.
  EXPECT_EQ(Decode("\"\x81\"x\""), (Items{"\x81", "x\""}));
}

}  // namespace
}  // namespace nb
