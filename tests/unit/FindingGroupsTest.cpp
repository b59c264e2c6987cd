#include "FindingGroups.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// Findings are kept in blocks of 64, each finding as a step past the first
// group of its list in its block, one, two or four bytes wide as the
// block's largest step needs. Every finding must read back as added, in
// blocks whole and cut short, across every width, and with the two lists
// mixed or alone.
struct StepsCase {
  const char* Name;
  friend void PrintTo(const StepsCase& c, std::ostream* os) { *os << c.Name; }
  std::size_t Findings;
  std::uint32_t MostStep;  // each list's next group lies up to this far past its last
  int EntriesInEight;      // how many findings in eight are about the entries
};

class FindingGroupsTest : public ::testing::TestWithParam<StepsCase> {};

TEST_P(FindingGroupsTest, ReadBackAsAdded) {
  const StepsCase& c = GetParam();
  std::mt19937 rng(9);
  std::vector<std::pair<std::uint32_t, bool>> added;
  std::uint32_t next[2] = {0, 0};
  citemesh::TFindingGroups groups;
  for (std::size_t f = 0; f < c.Findings; ++f) {
    const bool entries = static_cast<int>(rng() % 8) < c.EntriesInEight;
    const std::uint32_t group = next[entries] + rng() % (c.MostStep + 1);
    next[entries] = group;
    groups.push_back(group, entries);
    added.emplace_back(group, entries);
  }
  groups.Finish();
  ASSERT_EQ(groups.size(), c.Findings);
  EXPECT_EQ(groups.empty(), c.Findings == 0);
  for (std::size_t f = 0; f < c.Findings; ++f) {
    ASSERT_EQ(groups.Group(f), added[f].first) << f;
    ASSERT_EQ(groups.Entries(f), added[f].second) << f;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindingGroupsTest,
    ::testing::Values(StepsCase{"None", 0, 1, 4},
                      StepsCase{"OneShortBlock", 5, 3, 4},
                      StepsCase{"OneWholeBlock", 64, 3, 4},
                      StepsCase{"OnePastABlock", 65, 3, 4},
                      StepsCase{"EveryGroupOfBothLists", 1000, 1, 4},
                      StepsCase{"StepsOfTwoBytes", 1000, 2000, 4},
                      StepsCase{"StepsOfFourBytes", 1000, 3000000, 4},
                      StepsCase{"CitationsOnly", 300, 10, 0},
                      StepsCase{"EntriesOnly", 300, 10, 8},
                      StepsCase{"MostlyEntries", 5000, 300, 7}),
    [](const auto& row) { return std::string(row.param.Name); });

// A block's largest step on either side of where it needs a wider width.
TEST(FindingGroups, StepsAtTheEdgeOfEachWidth) {
  for (const std::uint32_t step : {255u, 256u, 65535u, 65536u, 0xFFFFFFFFu}) {
    citemesh::TFindingGroups groups;
    groups.push_back(0, false);
    groups.push_back(7, true);
    groups.push_back(step, false);
    groups.Finish();
    EXPECT_EQ(groups.Group(2), step);
    EXPECT_EQ(groups.Group(1), 7u);
  }
}

// A list's groups come in order: one that goes back cannot be a step past
// the first, and is refused rather than read back wrong.
TEST(FindingGroups, GroupGoingBackIsRefused) {
  citemesh::TFindingGroups groups;
  groups.push_back(10, true);
  groups.push_back(3, false);  // the other list: fine
  groups.push_back(9, true);
  EXPECT_THROW(groups.Finish(), std::logic_error);
}

}  // namespace
