// Tables of test cases: each case carries the name its tests are listed by.
#pragma once

#include <gtest/gtest.h>

#include <string>

#ifndef INSTANTIATE_TEST_SUITE_P
#error "the tests need GoogleTest 1.10 or newer"
#endif

template <typename Case>
std::string case_name(const testing::TestParamInfo<Case> &c)
{
  return c.param.name;
}
