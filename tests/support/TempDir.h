#pragma once
// A folder of its own for a test, removed with everything in it when the object goes. Each has a
// unique name, so suites that ctest runs side by side never share a file.

#include <stdlib.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace verup::test {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "verup") {
#ifdef _WIN32
        // No mkdtemp on Windows: a random name, created only if it does not exist yet.
        std::random_device rd;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const auto p = std::filesystem::temp_directory_path() /
                           (prefix + "_" + std::to_string(rd()) + std::to_string(rd()));
            std::error_code ec;
            if (std::filesystem::create_directory(p, ec)) {
                path_ = p;
                return;
            }
        }
        throw std::runtime_error("cannot create a temporary folder");
#else
        std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
        if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
#endif
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace verup::test
