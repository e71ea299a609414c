#include <gtest/gtest.h>
#include <locale.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "protocol/CodePage.h"
#include "protocol/LocaleCodePage.h"
#include "protocol/TextFunctions.h"

#if defined(__SANITIZE_ADDRESS__)
#define NB_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NB_LEAK_CHECKED 1
#endif
#endif
#ifdef NB_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

namespace nb {
namespace {

using namespace std::string_literals;

// Switches the calling thread alone to another LC_CTYPE locale and back.
class ThreadLocale {
 public:
  explicit ThreadLocale(locale_t locale) : FPrevious(uselocale(locale)) {}
  ~ThreadLocale() { uselocale(FPrevious); }
  ThreadLocale(const ThreadLocale&) = delete;
  ThreadLocale& operator=(const ThreadLocale&) = delete;

 private:
  locale_t FPrevious;
};

struct LengthCase {
  std::string text;
  std::size_t pos;
  std::size_t length;
};

void ExpectLengths(const CodePage& codePage, std::initializer_list<LengthCase> cases) {
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text) + " at " + std::to_string(c.pos));
    EXPECT_EQ(codePage.CharLength(c.text, c.pos), c.length);
  }
}

TEST(LocaleCodePage, StepsInTheCallingThreadsLocale) {
  const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (utf8 == nullptr) {
    GTEST_SKIP() << "the C.UTF-8 locale is not installed";
  }
  const std::string eAcute = "\xC3\xA9";
  EXPECT_EQ(SystemCodePage().CharLength(eAcute, 0), 1U) << "the C locale is single-byte";
  {
    const ThreadLocale switched(utf8);
    ExpectLengths(SystemCodePage(),
                  {
                      {eAcute, 0, 2},
                      {"a\xE2\x82\xAC", 1, 3},
                      {"\xF0\x9F\x98\x80", 0, 4},
                      {"a", 0, 1},
                      {"\0"s, 0, 1},
                      // Not characters: one byte each, and never a byte past the end.
                      {"\xC3,", 0, 1},
                      {"\xA9", 0, 1},
                      {"\xE2\x82", 0, 1},
                      {"\xFF", 0, 1},
                  });
  }
  EXPECT_EQ(SystemCodePage().CharLength(eAcute, 0), 1U) << "the thread's locale is restored";
  freelocale(utf8);
}

// GBK is what the double-byte case is about: its trail bytes run from 0x40, so
// they may be a backslash or a bar but never a comma, double quote or blank.
// Debian ships no compiled GBK locale, so the test compiles one for itself.
class GbkLocale : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string dir = (std::filesystem::temp_directory_path() / "nb-gbk-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) {
      SkipReason() = "cannot make a temporary directory";
      return;
    }
    Dir() = dir;
    const std::string command = "localedef -i zh_CN -f GBK '" + dir + "/zh_CN.GBK' >/dev/null 2>&1";
    // localedef exits non-zero on mere warnings, so only newlocale decides.
    [[maybe_unused]] const int status = std::system(command.c_str());
    const char* previous = std::getenv("LOCPATH");
    const std::optional<std::string> saved =
        previous ? std::optional<std::string>(previous) : std::nullopt;
    setenv("LOCPATH", dir.c_str(), 1);
#ifdef NB_LEAK_CHECKED
    // glibc's newlocale never frees the search path it builds from
    // LOCPATH (a few bytes, once); that is not ours to report.
    __lsan_disable();
#endif
    Locale() = newlocale(LC_CTYPE_MASK, "zh_CN.GBK", nullptr);
#ifdef NB_LEAK_CHECKED
    __lsan_enable();
#endif
    if (saved) {
      setenv("LOCPATH", saved->c_str(), 1);
    } else {
      unsetenv("LOCPATH");
    }
    if (Locale() == nullptr) {
      SkipReason() =
          "cannot build the zh_CN.GBK locale with localedef "
          "(Debian's locales package provides it)";
    }
  }

  static void TearDownTestSuite() {
    if (Locale() != nullptr) {
      freelocale(Locale());
      Locale() = nullptr;
    }
    if (!Dir().empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(Dir(), ignored);
    }
  }

  void SetUp() override {
    if (Locale() == nullptr) {
      GTEST_SKIP() << SkipReason();
    }
  }

  static locale_t& Locale() {
    static locale_t locale = nullptr;
    return locale;
  }
  static std::string& Dir() {
    static std::string dir;
    return dir;
  }
  static std::string& SkipReason() {
    static std::string reason;
    return reason;
  }
};

TEST_F(GbkLocale, LeadBytesTakeTheirTrailByte) {
  const ThreadLocale switched(Locale());
  ExpectLengths(SystemCodePage(),
                {
                    {"\xB0\xA1", 0, 2},
                    {"\x81\x40", 0, 2},
                    {"\x81\x5C", 0, 2},
                    {"a\x81\x7C", 1, 2},
                    // A comma or blank is no trail byte, so it is never swallowed.
                    {"\x81,", 0, 1},
                    {"\x81 ", 0, 1},
                    {"\x81", 0, 1},
                    {"\x80", 0, 1},
                });
}

TEST_F(GbkLocale, AnsiPosSkipsTrailBytesThatLookLikeAscii) {
  const ThreadLocale switched(Locale());
  EXPECT_EQ(AnsiPos("\\", "\x81\x5C\\"), 3);
  EXPECT_EQ(AnsiPos("|", "\x81\x7C"), 0);
  EXPECT_EQ(AnsiPos("@", "\xB0\xA1\x81\x40@"), 5);
}

}  // namespace
}  // namespace nb
