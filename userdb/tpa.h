#pragma once
// Add-on application (TPA) data of the USERS.INF record in memory: finding
// one application's data and copying or clearing a conference's slices. The
// operations are members of UserDatabase (userdb/user_database.h).
//
// Within the TPA buffer the applications follow each other in directory
// order; application j takes TpaStaticSize(j) + TpaConfSize(j) x C bytes, C
// the board's conference count, and conference c's slice is TpaConfSize(j)
// bytes at c x TpaConfSize(j) into its per-conference data.
#include "userdb/user_database.h"
