// The string sort: both orders, the limits of the store and the read-out.
#include "support/engine_fixture.h"

#include <string>
#include <vector>

using namespace kvo;

namespace {

std::vector<int32_t> sorted(const std::vector<const char*>& texts, bool byStars) {
  ASortInit();
  for (const char* t : texts) ASortIn(t);
  byStars ? ASortStart2() : ASortStart();
  ASortInit();
  std::vector<int32_t> out;
  for (size_t i = 0; i < texts.size(); ++i) out.push_back(ASortOut());
  return out;
}

int sign(int v) { return (v > 0) - (v < 0); }

} // namespace

TEST_F(EngineTest, SortExamples) {
  EXPECT_EQ(sorted({"beta", "Alpha", "alpha2"}, false), (std::vector<int32_t>{1, 2, 0}));
  EXPECT_EQ(sorted({"m", "k**", "p*", "q"}, true), (std::vector<int32_t>{2, 1, 0, 3}));
  // An empty string and a null text come before everything.
  EXPECT_EQ(sorted({"b", "", "a"}, false), (std::vector<int32_t>{1, 2, 0}));
  EXPECT_EQ(sorted({"b", nullptr, "a"}, true), (std::vector<int32_t>{1, 2, 0}));
}

TEST(SortCompare, Alphabetical) {
  const struct { const char* a; const char* b; int order; } cases[] = {
      {"abc", "ABC", 0},
      {"Alpha", "alpha2", -1}, // the string that ends first is smaller
      {"", "a", -1},
      {"Zebra", "apple", 1},
      {"[", "a", -1},          // '[' is 0x5B, below 'a'
      {"[", "Z", -1},          // and below 'z', which 'Z' is taken as
      {"_", "A", -1},
      {"\xC4", "\xE4", -1},    // accented capitals are not folded
      {"\xE9", "z", 1},        // bytes above 127 are unsigned
      {"a1", "a10", -1},
  };
  for (auto c : cases) {
    EXPECT_EQ(sign(ASortCompareAlpha(c.a, c.b)), c.order) << c.a << " / " << c.b;
    EXPECT_EQ(sign(ASortCompareAlpha(c.b, c.a)), -c.order) << c.b << " / " << c.a;
  }
}

TEST(SortCompare, Asterisks) {
  const struct { const char* a; const char* b; int order; } cases[] = {
      {"a**", "b*", 1},   // more asterisks after fewer
      {"z*", "a", -1},    // any asterisk before none
      {"a", "z*", 1},
      {"b*", "a**", -1},
      {"b*", "a*", 1},    // equal counts: alphabetical
      {"B", "a", 1},
      {"*", "*", 0},
  };
  for (auto c : cases) EXPECT_EQ(sign(ASortCompareStars(c.a, c.b)), c.order) << c.a << " / " << c.b;
}

TEST_F(EngineTest, SortStoreLimits) {
  ASortInit();
  for (int i = 0; i < kSortEntries + 5; ++i) ASortIn(("s" + std::to_string(kSortEntries - i)).c_str());
  EXPECT_EQ(eng.sort.sortCount, kSortEntries); // the rest ignored
  ASortStart();
  ASortInit();
  std::vector<bool> seen(kSortEntries);
  int32_t previous = -1;
  for (int i = 0; i < kSortEntries; ++i) {
    const int32_t p = ASortOut();
    ASSERT_GE(p, 0);
    ASSERT_LT(p, kSortEntries);
    seen[p] = true;
    if (previous >= 0) {
      EXPECT_LE(ASortCompareAlpha(eng.sort.sortStrings[previous], eng.sort.sortStrings[p]), 0);
    }
    previous = p;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), kSortEntries);
  // Past the last entry there is nothing, however often it is asked.
  for (int i = 0; i < 40000; ++i) ASSERT_EQ(ASortOut(), -1) << i;
}

TEST_F(EngineTest, SortTextsAreCutAndReadOutStopsAtTheStrings) {
  const std::string longer(300, 'x');
  ASortInit();
  ASortIn(longer.c_str());
  EXPECT_EQ(std::string(eng.sort.sortStrings[0]), std::string(127, 'x'));

  // A second, shorter round: the first round's positions are not read back.
  sorted({"c", "b", "a", "d", "e"}, false);
  EXPECT_EQ(sorted({"y", "x"}, false), (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(ASortOut(), -1);
  // Without ASortInit between sorting and reading, the read-out starts past
  // the strings.
  ASortInit();
  ASortIn("q");
  ASortIn("p");
  ASortStart();
  EXPECT_EQ(ASortOut(), -1);
}

// The read-out cursor does not wrap: past the last string every call answers
// -1, through more calls than a 16-bit counter holds.
TEST_F(EngineTest, SortReadOutPastTheEndNeverWrapsAround) {
  ASortInit();
  for (const char* s : {"b", "c", "a"}) ASortIn(s);
  ASortStart();
  ASortInit();
  EXPECT_EQ(ASortOut(), 2);
  EXPECT_EQ(ASortOut(), 0);
  EXPECT_EQ(ASortOut(), 1);
  for (int i = 0; i < 3 * 65536; ++i) ASSERT_EQ(ASortOut(), -1) << i;
}
