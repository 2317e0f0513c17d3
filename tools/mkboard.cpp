// mkboard: writes a complete sample VELDARA board into a folder, the same
// bytes for the same seed and options. Used by the demo, the end-to-end
// tests and the benchmarks.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/mkboard/mkboard.h"

using namespace mkboard;

int main(int argc, char** argv) {
    NameTool(argv[0]);
    Options o;
    int parsed = ParseOptions(argc, argv, o);
    if (parsed == 1) return 0;
    if (parsed != 0) return 2;
    Layout l;
    if (!MakeLayout(o, l)) return 2;

    std::string config;
    if (!BuildConfig(o, config)) return 2;

    std::filesystem::path dir(o.dir);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!std::filesystem::is_directory(dir, ec)) {
        std::fprintf(stderr, "%s: cannot create the folder %s\n", Tool().c_str(), o.dir.c_str());
        return 1;
    }
    Output dat(dir / "VELDARA.DAT");
    dat.Write(config);
    bool ok = dat.Close() && WritePrompts(o, dir) && WriteUserFiles(o, l, dir) && WriteConferenceFiles(o, dir) &&
              WriteDoorUserFile(o, l, dir);
    if (ok && !o.caller.empty()) ok = WriteNodeFile(o, l, dir);
    if (!ok) return 1;
    std::error_code rm;
    if (o.caller.empty()) std::filesystem::remove(dir / "VELDARA.SYS", rm);
    return 0;
}

