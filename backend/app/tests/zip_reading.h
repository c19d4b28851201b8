// The members of a ZIP file as the tests read them back: names and bytes
// in directory order (minizip).
#pragma once

#include <minizip/unzip.h>

#include <string>
#include <utility>
#include <vector>

namespace kor::app::zip_test {

// (name, bytes) of every member in directory order; empty when unreadable.
inline std::vector<std::pair<std::string, std::string>> zip_members(const std::string& path)
{
    std::vector<std::pair<std::string, std::string>> out;
    unzFile z = unzOpen64(path.c_str());
    if (z == nullptr)
        return out;
    for (int rc = unzGoToFirstFile(z); rc == UNZ_OK; rc = unzGoToNextFile(z)) {
        char name[1024];
        unz_file_info64 info{};
        unzGetCurrentFileInfo64(z, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        std::string bytes(info.uncompressed_size, '\0');
        if (unzOpenCurrentFile(z) == UNZ_OK) {
            unzReadCurrentFile(z, bytes.data(), static_cast<unsigned>(bytes.size()));
            unzCloseCurrentFile(z);
        }
        out.emplace_back(name, std::move(bytes));
    }
    unzClose(z);
    return out;
}

inline std::vector<std::string> zip_names(const std::string& path)
{
    std::vector<std::string> names;
    for (auto& [name, bytes] : zip_members(path))
        names.push_back(name);
    return names;
}

} // namespace kor::app::zip_test
