#include "test_support.h"

#include <gtest/gtest.h>

std::string running_test_name()
{
    const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test)
        return "sprite-test";
    return std::string(test->test_suite_name()) + "." + test->name();
}
