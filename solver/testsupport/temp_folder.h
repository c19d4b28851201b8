// Temporary folders for tests that write files. Each one is new and unique
// (mkdtemp), so tests running at the same time, in one build or in several
// builds on one machine, never share a folder.
#pragma once

#include <filesystem>

namespace ombrelix_test {

// A new empty folder under the system's temporary folder, named after the
// running test; removed with its contents when the object goes. Throws
// std::filesystem::filesystem_error when the folder cannot be made.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Makes a folder the working folder for the object's lifetime (for code
// that writes into the current folder), then returns to the previous one.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::filesystem::path& folder);
    ~WorkingFolder();
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path previous_;
};

} // namespace ombrelix_test
