#pragma once
// Helpers for end-to-end tests: temporary boards made by the mkboard tool,
// running a built program with chosen arguments, environment and working
// folder, capturing what it wrote and how it ended, and comparing bytes.
#include <sys/resource.h>

#include <string>
#include <utility>
#include <vector>

namespace e2e {

// Paths of the built programs (from the TRANSFIX_BIN / TOOLS_DIR compile
// definitions of the e2e binary).
std::string TransfixPath();
std::string ToolPath(const std::string& name);   // TOOLS_DIR/name

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it when
// the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    // Path of `name` inside the folder.
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// The environment the program runs in: only PATH, HOME and TERM=dumb, plus
// `extra` (a later entry replaces an earlier one of the same name). VLDDOOR,
// VLDDAT, VLDDRIVE, VLDDIR, DOSDRIVE_* and the rest of the caller's
// environment are therefore never inherited.
Environment CleanEnvironment(const Environment& extra = {});

struct RunOptions {
    std::vector<std::string> args;     // arguments after the program name
    Environment env = CleanEnvironment();
    std::string cwd;                   // working folder; empty: the current one
    std::string input;                 // fed to standard input, then end of file
    int timeoutSeconds = 20;           // the child is killed after this
};

struct RunResult {
    int status = -1;        // exit status, or -1 when ended by a signal
    int signal = 0;         // the signal that ended it, 0 when it exited
    bool timedOut = false;  // killed because it ran past the time-out
    std::string out;        // everything written to standard output
    std::string err;        // everything written to standard error
    std::string error;      // why the program could not be run at all
};

// Runs `program` (a path) with the options; standard output and error are
// pipes (so the local screen writes its transcript), standard input is a
// pipe holding `input`.
RunResult Run(const std::string& program, const RunOptions& options);

// A resource limit set in the child before exec (setrlimit's resource and
// value), and whether SIGXFSZ is ignored there (an ignored signal stays
// ignored across exec).
struct ChildLimit {
    decltype(RLIMIT_NOFILE) resource;
    rlim_t value;
    bool ignoreSizeSignal = false;
};

// Runs `program` in `cwd` under `limit`, with standard input /dev/null and
// standard output and error in files of `scratch` (a folder of its own), and
// every other descriptor closed, so that a limit on descriptors means the
// same in every run. The child is killed after `timeoutSeconds`.
RunResult RunLimited(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, const Environment& env, const ChildLimit& limit,
                     const std::string& scratch, int timeoutSeconds = 30);
// Shorthand: TransfixPath() with args in cwd and a clean environment plus env.
RunResult RunTransfix(const std::string& cwd, const std::vector<std::string>& args,
                      const Environment& env = {});

// Makes a sample board in `dir` with the mkboard tool: runs
// `mkboard <dir> <args...>` with a clean environment (for example
// args {"--conferences", "10", "--caller", "local"}). Returns true when the
// tool exited with 0; *log (when given) receives its output and error text.
bool MakeBoard(const std::string& dir, const std::vector<std::string>& args = {},
               std::string* log = nullptr);

// Whole-file helpers (binary-safe). ReadFile returns false when the file
// cannot be read.
bool ReadFile(const std::string& path, std::string* bytes);
std::string ReadFileOrEmpty(const std::string& path);
bool WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
bool RemoveFile(const std::string& path);
// Names of the entries of a folder, sorted (without "." and "..").
std::vector<std::string> ListDir(const std::string& dir);

// Empty when a and b are equal, else a description of the first difference:
// offset, the bytes there (hex) and a few bytes of context.
std::string FirstDifference(const std::string& expected, const std::string& actual);

// `text` as the 80-column screen shows it: a line break after every 80
// characters.
std::string Wrapped(const std::string& text);

// The lines of a text (split at "\n", a trailing "\r" dropped from each;
// a final empty piece after the last "\n" is not a line).
std::vector<std::string> Lines(const std::string& text);

}  // namespace e2e
