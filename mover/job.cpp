// The Job record (mover/job.h), at the bottom of mover/.
#include "mover/job.h"

JobRecord Job;
