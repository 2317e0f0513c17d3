/*
 * Starts child processes and gathers what they wrote and how they ended in a RunResult, with
 * temporary folders and file helpers around that. Run is the core: it forks, joins the child
 * through three pipes, serves them from one poll loop until both outputs close or the time is up,
 * then reaps the child. RunTransfix and MakeBoard fill a RunOptions and go through it. RunLimited
 * stands apart: it sends the output to files and reads them back once the child is gone. A failed
 * pipe or fork comes back as text in `error`.
 */
#include "tests/e2e/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef TRANSFIX_BIN
#define TRANSFIX_BIN "transfix"
#endif
#ifndef TOOLS_DIR
#define TOOLS_DIR "."
#endif

namespace e2e {

std::string TransfixPath() { return TRANSFIX_BIN; }
std::string ToolPath(const std::string& name) { return std::string(TOOLS_DIR) + "/" + name; }

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, since it would otherwise put the folder directly under the
    // root.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/transfix-e2e-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable copy that ends in a zero byte.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
}

TempDir::~TempDir() {
    // path_ stays empty when mkdtemp failed, and then there is nothing to remove.
    if (path_.empty()) return;
    std::error_code ec;
    // The overload with an error code reports a failed removal without throwing, which a
    // destructor must not do.
    std::filesystem::remove_all(path_, ec);
}

Environment CleanEnvironment(const Environment& extra) {
    Environment env;
    const char* path = std::getenv("PATH");
    env.emplace_back("PATH", path ? path : "/usr/bin:/bin");
    const char* home = std::getenv("HOME");
    env.emplace_back("HOME", home ? home : "/");
    env.emplace_back("TERM", "dumb");
    for (const auto& [name, value] : extra) {
        // Replacing in place keeps each name once: with extra {PATH, "/x"} the inherited PATH
        // entry changes its value and no second one is added.
        auto same = std::find_if(env.begin(), env.end(),
                                 [&](const auto& entry) { return entry.first == name; });
        if (same != env.end()) {
            same->second = value;
        } else {
            env.emplace_back(name, value);
        }
    }
    return env;
}

namespace {

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

RunResult Run(const std::string& program, const RunOptions& options) {
    RunResult result;
    int outPipe[2], errPipe[2], inPipe[2];
    // O_CLOEXEC drops the original pipe ends at exec, while the copies made by dup2 stay open.
    // Without it the program would also hold the write end of its own standard input and would
    // never see end of file there.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0 ||
        pipe2(inPipe, O_CLOEXEC) != 0) {
        result.error = std::string("pipe: ") + std::strerror(errno);
        return result;
    }

    // The strings are all in place before any pointer to them is taken, because a growing vector
    // moves its strings and would leave earlier pointers dangling. The arguments below follow the
    // same order.
    std::vector<std::string> envText;
    for (const auto& [name, value] : options.env) envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : envText) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText;
    argText.push_back(program);
    argText.insert(argText.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& entry : argText) argv.push_back(entry.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) {
        result.error = std::string("fork: ") + std::strerror(errno);
        return result;
    }
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // Standard error is already the pipe here, so the message reaches result.err. A relative
        // `program` is looked up from the new folder, as the exec comes after this.
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) {
            dprintf(2, "harness: chdir %s: %s\n", options.cwd.c_str(), std::strerror(errno));
            _exit(126);
        }
        // The harness itself ignores SIGPIPE; an ignored signal would stay
        // ignored across exec, so the program gets the default a shell gives.
        signal(SIGPIPE, SIG_DFL);
        // execve takes the path as it is, without a search through PATH, and returns only when it
        // failed.
        execve(program.c_str(), argv.data(), envp.data());
        dprintf(2, "harness: exec %s: %s\n", program.c_str(), std::strerror(errno));
        _exit(127);
    }
    // The parent must give up its copies of the child's ends: while it held a write end itself,
    // reading the output would never report end of file.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    // With blocking pipes a large input could deadlock: the harness stuck in write while the child
    // is stuck writing output that nobody reads.
    SetNonBlocking(inPipe[1]);
    SetNonBlocking(outPipe[0]);
    SetNonBlocking(errPipe[0]);

    // A child may exit without reading its input. The write then fails with EPIPE instead of
    // ending the test process.
    signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    int inFd = inPipe[1];
    // Closing at once gives the child an immediate end of file.
    if (options.input.empty()) {
        close(inFd);
        inFd = -1;
    }
    int outFd = outPipe[0], errFd = errPipe[0];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
    char buffer[8192];
    // Unsent input does not keep the loop going; it ends when both output pipes are closed.
    while (outFd >= 0 || errFd >= 0) {
        // The set is rebuilt on each pass with revents at 0, so after a poll interrupted by a
        // signal no descriptor looks ready.
        pollfd fds[3];
        int n = 0;
        if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
        if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            kill(pid, SIGKILL);
            result.timedOut = true;
            break;
        }
        // One wait lasts at most a second, and less when the deadline is nearer.
        if (poll(fds, n, static_cast<int>(std::min<long long>(left, 1000))) < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            // A hang-up also sets revents, without POLLIN being needed; the read below then
            // returns 0 and closes that side.
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == inFd) {
                ssize_t w = write(inFd, options.input.data() + written, options.input.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                // On a failure such as EPIPE the rest of the input is given up by counting it as
                // sent, which leads to the close below.
                if (w < 0 && errno != EAGAIN) written = options.input.size();
                if (written >= options.input.size()) {
                    close(inFd);
                    inFd = -1;
                }
                continue;
            }
            ssize_t r = read(fds[i].fd, buffer, sizeof buffer);
            if (r > 0) {
                (fds[i].fd == outFd ? result.out : result.err).append(buffer, static_cast<size_t>(r));
            } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
                if (fds[i].fd == outFd) {
                    close(outFd);
                    outFd = -1;
                } else {
                    close(errFd);
                    errFd = -1;
                }
            }
        }
    }
    if (inFd >= 0) close(inFd);
    if (outFd >= 0) close(outFd);
    if (errFd >= 0) close(errFd);

    int wstatus = 0;
    // A signal arriving in the harness must not leave the child unreaped.
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wstatus)) {
        result.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        result.signal = WTERMSIG(wstatus);
    }
    return result;
}

RunResult RunTransfix(const std::string& cwd, const std::vector<std::string>& args,
                      const Environment& env) {
    RunOptions options;
    options.args = args;
    options.env = CleanEnvironment(env);
    options.cwd = cwd;
    return Run(TransfixPath(), options);
}

bool MakeBoard(const std::string& dir, const std::vector<std::string>& args, std::string* log) {
    RunOptions options;
    options.args.push_back(dir);
    options.args.insert(options.args.end(), args.begin(), args.end());
    // The options keep their default environment, and the tool runs in the current folder.
    RunResult run = Run(ToolPath("mkboard"), options);
    if (log != nullptr) *log = run.error + run.out + run.err;
    // A tool ended by a signal, or one that was never started, keeps status -1 and so counts as
    // failed.
    return run.status == 0;
}

bool ReadFile(const std::string& path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    // Inserting an empty file sets the fail bit of `text`, not of `in`; the result is still an
    // empty string and true.
    text << in.rdbuf();
    *bytes = text.str();
    return true;
}

// A missing file and an empty one give the same result, so a test that cares about the difference
// needs FileExists as well.
std::string ReadFileOrEmpty(const std::string& path) {
    std::string bytes;
    ReadFile(path, &bytes);
    return bytes;
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::vector<std::string> ListDir(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (dirent* entry = readdir(d)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    // readdir promises no order, and tests compare the list as a whole.
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// Shows up to 16 bytes before `at` and 16 from it on: at 20 that is bytes 20 - 16 = 4 to 35, at 5
// it is 0 to 20. Bytes outside printable ASCII appear as \x0D and the like.
std::string Context(const std::string& text, size_t at) {
    size_t from = at >= 16 ? at - 16 : 0;
    std::string out;
    for (size_t i = from; i < text.size() && i < at + 16; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace

std::string FirstDifference(const std::string& expected, const std::string& actual) {
    if (expected == actual) return {};
    size_t i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
    char line[160];
    // -1 marks the end of a text. For "abc" against "abcd" the offset is 3, the expected byte -1
    // and the actual byte 100.
    auto byteAt = [](const std::string& text, size_t at) {
        return at < text.size() ? static_cast<int>(static_cast<unsigned char>(text[at])) : -1;
    };
    std::snprintf(line, sizeof line,
                  "first difference at offset %zu (expected size %zu, actual size %zu): "
                  "expected byte %d, actual byte %d",
                  i, expected.size(), actual.size(), byteAt(expected, i), byteAt(actual, i));
    return std::string(line) + "\n  expected: \"" + Context(expected, i) + "\"\n  actual:   \"" +
           Context(actual, i) + "\"";
}

std::string Wrapped(const std::string& text) {
    std::string rows;
    // The break goes before each row but the first, so exactly 80 characters stay one row without
    // a line break after them.
    for (size_t at = 0; at < text.size(); at += 80) rows += (at > 0 ? "\n" : "") + text.substr(at, 80);
    return rows;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        // The last line had no "\n". An empty line in the middle is kept: "a\n\nb" gives "a", ""
        // and "b".
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

RunResult RunLimited(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, const Environment& env, const ChildLimit& limit,
                     const std::string& scratch, int timeoutSeconds) {
    RunResult result;
    const std::string outPath = scratch + "/limited.out", errPath = scratch + "/limited.err";
    std::vector<std::string> argText{program};
    argText.insert(argText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argText) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (const auto& [name, value] : env) envText.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        result.error = "fork failed";
        return result;
    }
    if (pid == 0) {
        // The files are opened before chdir, so a relative `scratch` refers to the caller's
        // folder, and before setrlimit, so a low descriptor limit cannot stop them.
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || chdir(cwd.c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // This also closes the three originals, which dup2 has already copied to 0, 1 and 2.
        for (int fd = 3; fd < 1024; ++fd) close(fd);
        signal(SIGPIPE, SIG_DFL);
        signal(SIGXFSZ, limit.ignoreSizeSignal ? SIG_IGN : SIG_DFL);
        // Soft and hard limit are equal, so an unprivileged program cannot raise it again. The
        // status 125 tells a refused limit from a failed setup (126) or exec (127).
        rlimit rl{limit.value, limit.value};
        if (setrlimit(limit.resource, &rl) != 0) _exit(125);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    for (;;) {
        // With output going to files there is no pipe to drain, so checking for the exit every 5
        // ms is enough.
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            // After the kill a blocking wait reaps the child and fills `status` for the checks
            // below.
            waitpid(pid, &status, 0);
            result.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.out = ReadFileOrEmpty(outPath);
    result.err = ReadFileOrEmpty(errPath);
    return result;
}

}  // namespace e2e
