/*
 * Moves the whole process into a fresh directory made by mkdtemp, so relative file names resolve
 * there, and returns to the old one on destruction. The current directory is shared by the
 * process, so nested objects must end in reverse order of creation.
 */
#pragma once
// A temporary working folder for the host-file tests: made current for the
// life of the object, removed afterwards; small whole-file helpers.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "platform/files.h"

class TempFolder {
public:
    TempFolder() {
        previous_ = std::filesystem::current_path();
        std::string pattern = (std::filesystem::temp_directory_path() / "hostfiles.XXXXXX").string();
        char* made = mkdtemp(pattern.data());
        path_ = made != nullptr ? made : pattern;
        std::filesystem::current_path(path_);
    }
    ~TempFolder() {
        // Handles are closed and the folder is left before it is removed; the error_code overload
        // keeps a failed removal from throwing out of the destructor.
        platform::CloseAllHandles();
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& Path() const { return path_; }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
