#pragma once
// The name a tool was started by, for its messages and usage text: an
// installed tool is transfix-NAME, one in the build folder is NAME. And the
// version line of --version. Header-only, without the product's code, so
// that every tool can use it.
#include <cstdio>
#include <string>

namespace toolname {

// The last part of argv[0], or `fallback` when there is none.
inline std::string Of(const char* argv0, const char* fallback) {
    std::string name = argv0 != nullptr ? argv0 : "";
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    return name.empty() ? fallback : name;
}

// `text` with every "@TOOL@" replaced by `name`.
inline std::string WithName(const char* text, const std::string& name) {
    std::string out = text;
    const std::string mark = "@TOOL@";
    for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + name.size()))
        out.replace(at, mark.size(), name);
    return out;
}

// --version: "NAME (transfix) VERSION" on standard output.
inline void PrintVersion(const std::string& name) {
    std::printf("%s (transfix) %s\n", name.c_str(), TRANSFIX_VERSION);
}

}  // namespace toolname
