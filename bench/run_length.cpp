// The program with another number of records per run, for measuring the
// run length: run_length R transfix-arguments...
#include <cstdio>
#include <cstdlib>

#include "mover/program.h"
#include "userdb/user_database.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: run_length R [arguments of transfix]\n");
        return 2;
    }
    RunRecords = std::atoi(argv[1]);
    argv[1] = argv[0];
    return Main(argc - 1, argv + 1);
}
