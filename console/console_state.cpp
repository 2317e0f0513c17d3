// The console's record.
#include "console/console_state.h"

ConsoleRecord Console;
