// PLACEHOLDER: keeps the unit test binary non-empty until real tests land.
#include <gtest/gtest.h>
#include "system/values.h"
TEST(Scaffold, Links) { SUCCEED(); }
