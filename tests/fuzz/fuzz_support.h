#pragma once
// What the fuzz targets share: the check that aborts (libFuzzer reports an
// abort as a crash, with the input that caused it), whole-file reads and
// writes in a scratch folder that is removed at exit, and the console set up
// as the unit tests have it (no real terminal, the fake clock, the program's
// reports and hooks installed).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "console/local_screen.h"
#include "host/door.h"
#include "host/port_hooks.h"
#include "host/system_reports.h"
#include "platform/clock.h"
#include "system/memory.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/scripted_keyboard.h"
#include "tests/fakes/test_screen.h"

namespace fuzz {

inline void Require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

inline void WriteWhole(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

inline std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh scratch folder, removed when the fuzzer ends.
inline std::string& ScratchFolder() {
    static std::string folder;
    return folder;
}
inline std::string MakeScratchFolder() {
    char pattern[] = "/tmp/tfzXXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    ScratchFolder() = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(ScratchFolder(), ignored);
    });
    return ScratchFolder();
}

// A sample board made by the mkboard next to the fuzz target (`program` is
// the target's argv[0]) in `dir`, with mkboard's `options`.
inline void MakeBoard(const char* program, const std::string& dir, const std::string& options) {
    const std::string tools = std::filesystem::path(program).parent_path().string();
    const std::string command = "'" + (tools.empty() ? std::string(".") : tools) + "/mkboard' '" + dir + "' " +
                                options + " >/dev/null";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "could not make a board: %s\n", command.c_str());
        std::abort();
    }
}

// The console as the unit tests run it: the screen only in memory, the
// program's reports and hooks installed, the fake clock at noon (so that no
// wait sleeps and no timer meets midnight), the local screen initialised.
inline void StartConsole() {
    platform::UseTestScreen(true);
    InstallSystemReports();
    InstallSessionHooks();
    InstallPortHooks();
    platform::UseFakeClock(true);
    platform::FakeSetDateTime({2024, 3, 1, 12, 0, 0, 0});
    platform::UseScriptedKeyboard(true);
    InitAllocTables();
    InitVideo();
}

}  // namespace fuzz
