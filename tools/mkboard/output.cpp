// mkboard's output files and the text fields of their records.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/mkboard/mkboard.h"

namespace mkboard {

// Wraps one stdio file so that writers can send data without checking each step and ask once at
// the end. The ok_ flag carries the state: a failed open or write clears it, later writes then do
// nothing, and Close returns it. The text helpers fill a fixed-width field completely before
// copying the text over it.
Output::Output(const std::filesystem::path& path) : path_(path) {
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) std::fprintf(stderr, "%s: cannot create %s\n", Tool().c_str(), path.c_str());
    ok_ = file_ != nullptr;
}

Output::~Output() {
    if (file_) std::fclose(file_);
}

void Output::Write(const uint8_t* p, size_t n) {
    if (ok_ && n > 0 && std::fwrite(p, 1, n, file_) != n) Fail();
}

bool Output::Close() {
    // Buffered bytes may only be written out here, so fclose can fail after every fwrite
    // succeeded. Clearing file_ keeps the destructor from closing it again.
    if (file_ && std::fclose(file_) != 0) Fail();
    file_ = nullptr;
    return ok_;
}

void Output::Fail() {
    if (ok_) std::fprintf(stderr, "%s: cannot write %s\n", Tool().c_str(), path_.c_str());
    ok_ = false;
}

void PutText(uint8_t* p, int width, const std::string& s) {
    std::memset(p, ' ', static_cast<size_t>(width));
    std::memcpy(p, s.data(), std::min(s.size(), static_cast<size_t>(width)));
}
// NUL-terminated text within its width; the rest of the field is zero.
void PutCText(uint8_t* p, int width, const std::string& s) {
    std::memset(p, 0, static_cast<size_t>(width));
    // Text is cut at width - 1, so a 6-byte field holds 12:34 and its zero.
    std::memcpy(p, s.data(), std::min(s.size(), static_cast<size_t>(width - 1)));
}

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string Format(const char* fmt, long long a, long long b, long long c) {
    char buf[128];
    std::snprintf(buf, sizeof buf, fmt, a, b, c);
    return buf;
}

}  // namespace mkboard
