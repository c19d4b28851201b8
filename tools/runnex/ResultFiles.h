// The files a run writes into its problem's folder, told apart from those
// that were there before it: a failed run removes what it wrote, so that it
// leaves no result files (the run's log excepted), whichever road failed.
// A file counts as written when it is new or its size or modification time
// changed; the folder is walked with its subfolders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>

namespace runnex {

class ResultFiles {
public:
    // Notes the files under the folder of the problem base (e.g.
    // "output/Kor": "output/") as they are now; the base's log file
    // ("output/Kor.log") is never removed.
    explicit ResultFiles(const std::string& problem_base);
    // Removes every file written since the construction; returns how many.
    // Files that cannot be read or removed are left as they are.
    int remove_written() const;

private:
    using Stamp = std::pair<std::uintmax_t, std::filesystem::file_time_type>;
    std::filesystem::path folder_;
    std::filesystem::path log_;
    std::map<std::filesystem::path, Stamp> before_;
};

} // namespace runnex
