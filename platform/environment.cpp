// Environment variables, free memory and the printer device probe.
#include "platform/environment.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include "platform/environment_sys.h"

namespace platform {

namespace {

// Bytes of memory available to a new allocation: MemAvailable when the
// kernel reports it, else the free RAM of sysinfo.
uint64_t AvailableBytes() {
    if (std::FILE* meminfo = std::fopen("/proc/meminfo", "re")) {
        char line[128];
        uint64_t kilobytes = 0;
        bool found = false;
        while (std::fgets(line, sizeof line, meminfo) != nullptr) {
            if (std::strncmp(line, "MemAvailable:", 13) == 0) {
                // strtoull skips the blanks after the colon and stops at the unit, so
                // "MemAvailable:   2048 kB" gives 2048, returned as 2097152 bytes.
                kilobytes = std::strtoull(line + 13, nullptr, 10);
                found = true;
                break;
            }
        }
        std::fclose(meminfo);
        // A separate flag, so that a reported 0 is returned as 0 and does not fall through to
        // sysinfo.
        if (found) return kilobytes * 1024;
    }
    struct sysinfo info = {};
    // freeram counts units of mem_unit bytes; widening it first keeps the product from overflowing
    // where long has 32 bits.
    if (sysinfo(&info) == 0) return static_cast<uint64_t>(info.freeram) * info.mem_unit;
    return 0;
}

// Only FarFreeBytes goes through this pointer; NearFreeBytes calls AvailableBytes directly, so a
// replacement does not change its result.
constinit FreeBytesCall farAvailable = &AvailableBytes;

}  // namespace

void SetFarAvailableCall(FreeBytesCall call) { farAvailable = call; }
void ResetFarAvailableCall() { farAvailable = &AvailableBytes; }

const char* GetEnv(const char* name) {
    if (name == nullptr) return nullptr;
    return std::getenv(name);
}

uint16_t NearFreeBytes() {
    uint64_t bytes = AvailableBytes();
    // Held at the top of the range: a plain cast would turn 65536 bytes into 0.
    return bytes > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(bytes);
}

bool CurrentDirectory(std::string* path) {
    std::string buffer(256, '\0');
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            buffer.resize(std::strlen(buffer.c_str()));
            *path = buffer;
            return true;
        }
        // ERANGE means the buffer was too small, so it doubles from 256 up to a last try at 65536.
        // On failure *path keeps its old value.
        if (errno != ERANGE || buffer.size() >= 65536) return false;
        buffer.resize(buffer.size() * 2);
    }
}

int ChangeDirectory(const char* path) {
    if (path == nullptr || *path == '\0') return -1;
    return chdir(path) == 0 ? 0 : -1;
}

uint32_t FarFreeBytes() {
    uint64_t bytes = farAvailable();
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(bytes);
}

bool DeviceAcceptsWrites(const char* path) {
    if (path == nullptr || *path == '\0') return false;
    // Non-blocking, so that a printer that is off line cannot hold us up.
    int fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

const char* CommandProcessorPath() {
    // Only an unset variable moves on to the next choice; one set to an empty string is returned
    // as it is.
    const char* shell = GetEnv("COMSPEC");
    if (shell == nullptr) shell = GetEnv("SHELL");
    if (shell == nullptr) shell = "/bin/sh";
    return shell;
}

const char* PrinterDevicePath(int n) {
    // Each call overwrites this buffer, so a caller that needs two paths must copy the first.
    static char path[80];
    char name[16];
    std::snprintf(name, sizeof name, "VLDLPT%d", n);
    const char* value = GetEnv(name);
    if (value != nullptr) {
        std::snprintf(path, sizeof path, "%s", value);  // cut to the buffer
    } else {
        // Printers count from 1 but the device nodes from 0: n = 1 gives /dev/usb/lp0.
        std::snprintf(path, sizeof path, "/dev/usb/lp%d", n - 1);
    }
    return path;
}

}  // namespace platform
