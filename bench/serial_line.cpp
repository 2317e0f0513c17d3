// The serial port on a real line, in the process:
//   (a) throughput to a caller on a socket (a TCP connection over the
//       loopback handed down as fd:N, the other end read by another
//       process as fast as it comes), lines of text sent
//       the way the console sends them;
//   (b) CPU time while a remote session waits 10 s with the line open
//       (WaitTicks, the wait under a held record's retries).
// Usage: serial_line [megabytes] [idle seconds]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/keyboard.h"
#include "host/node.h"
#include "host/port_hooks.h"
#include "platform/serial_line.h"
#include "serial/port.h"

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool OpenOnSocket(int fd) {
    std::string value = "fd:" + std::to_string(fd);
    setenv("VLDCOM1", value.c_str(), 1);
    Port.Number = 1;
    Call.SessionKind = kSessionRemote;
    return OpenPort() == 0;
}

// pair[0] the board's end, pair[1] the caller's.
bool Connect(int pair[2]) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    pair[1] = socket(AF_INET, SOCK_STREAM, 0);
    if (pair[1] < 0 || connect(pair[1], reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    pair[0] = accept(listener, nullptr, nullptr);
    close(listener);
    return pair[0] >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    long megabytes = argc > 1 ? std::atol(argv[1]) : 64;
    int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 10;
    InstallPortHooks();

    // A TCP connection over the loopback, as a telnet caller's is.
    int pair[2];
    if (!Connect(pair)) return 1;
    std::string line(78, 'x');
    line += "\r\n";
    const long long total = megabytes * 1024LL * 1024LL;
    const long long lineLength = static_cast<long long>(line.size());
    const long long expected = (total + lineLength - 1) / lineLength * lineLength;

    // The caller: another process that reads what comes and, at the end,
    // tells how much it was.
    int counts[2];
    if (pipe(counts) != 0) return 1;
    pid_t caller = fork();
    if (caller == 0) {
        close(pair[0]);
        char buffer[65536];
        long long got = 0;
        for (;;) {
            ssize_t n = read(pair[1], buffer, sizeof buffer);
            if (n <= 0) break;
            got += n;
            if (got == expected) {
                if (write(counts[1], &got, sizeof got) != sizeof got) _exit(1);
            }
        }
        _exit(0);
    }
    close(pair[1]);
    if (!OpenOnSocket(pair[0])) {
        std::fprintf(stderr, "the port did not open\n");
        return 1;
    }

    auto start = std::chrono::steady_clock::now();
    double cpuStart = CpuSeconds();
    long long sent = 0;
    while (sent < total) {
        SerialSend(line.data(), static_cast<uint16_t>(line.size()));
        sent += static_cast<long long>(line.size());
    }
    WaitOutputDrained(546);
    long long received = 0;
    if (read(counts[0], &received, sizeof received) != sizeof received || received < sent) {
        std::fprintf(stderr, "the caller got %lld of %lld bytes\n", received, sent);
        return 1;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double cpu = CpuSeconds() - cpuStart;
    std::printf("socket throughput: %lld bytes in %.3f s = %.1f MB/s (%.2f s CPU)\n", sent,
                seconds, static_cast<double>(sent) / seconds / 1e6, cpu);

    // Idle with the line open: nothing comes, nothing goes.
    cpuStart = CpuSeconds();
    start = std::chrono::steady_clock::now();
    WaitTicks(static_cast<int32_t>(idleSeconds) * 182 / 10);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    cpu = CpuSeconds() - cpuStart;
    std::printf("idle wait with the line open: %.2f s CPU in %.1f s = %.3f %% of one core\n", cpu, seconds,
                100.0 * cpu / seconds);

    ClosePort(1);  // the caller's end sees the connection shut down
    int status = 0;
    waitpid(caller, &status, 0);
    close(pair[0]);
    return 0;
}
