// PLACEHOLDER: replaced by the local screen's owner.
#include "tests/unit/test_support.h"
std::string ScreenText(int, int) { return {}; }
