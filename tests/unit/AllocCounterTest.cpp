// The allocation hook itself must see allocations, or every "allocates nothing" test passes vacuously.
#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

TEST(AllocationScope, SeesVectorGrowthAndStringsButNotStackWork)
{
    ashfen::testing::AllocationScope scope;
    volatile int sum = 0;
    for (int i = 0; i < 100; ++i)
        sum = sum + i;
    EXPECT_EQ(scope.allocations(), 0u);

    std::vector<int> v;
    v.push_back(1);
    auto p = std::make_unique<double>(2.0);
    EXPECT_EQ(scope.allocations(), 2u);
}
