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

// `text` on standard error with every line begun by "NAME: ", so that each
// line a tool writes there says which tool wrote it.
inline void ToStandardError(const std::string& name, const std::string& text) {
    std::fflush(stdout);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::fprintf(stderr, "%s: %.*s\n", name.c_str(), static_cast<int>(end - at), text.c_str() + at);
        at = end + 1;
    }
    std::fflush(stderr);
}

// A usage error: the message, then where the usage is.
inline void UsageError(const std::string& name, const std::string& message) {
    ToStandardError(name, message + "\n(" + name + " --help for usage)");
}

// --version: "NAME (transfix) VERSION" on standard output.
inline void PrintVersion(const std::string& name) {
    std::printf("%s (transfix) %s\n", name.c_str(), TRANSFIX_VERSION);
}

// --help (or -h) prints `usage` with the tool's name in it, --version the
// version line, both on standard output. True when `arg` was one of them:
// the tool has answered and ends with status 0.
inline bool AnswerHelpOrVersion(const std::string& arg, const std::string& name, const char* usage) {
    if (arg == "--help" || arg == "-h") {
        std::fputs(WithName(usage, name).c_str(), stdout);
        return true;
    }
    if (arg == "--version") {
        PrintVersion(name);
        return true;
    }
    return false;
}

}  // namespace toolname
