/*
 * Records size and modification time of each file it can read under the problem's folder, then
 * walks the folder again on request and deletes what is new or differs. Both walks start from the
 * same folder path, so a file has the same key in each.
 */
#include "ResultFiles.h"

#include <system_error>
#include <vector>

namespace runnex {

namespace fs = std::filesystem;

namespace {

// Every regular file under folder with its size and modification time; an
// entry that cannot be read is left out.
template <class Visit> void each_file(const fs::path& folder, Visit visit)
{
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    // Errors end the walk instead of throwing; a missing folder gives no visits.
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        if (!it->is_regular_file(entry_ec))
            continue;
        const std::uintmax_t size = it->file_size(entry_ec);
        if (entry_ec)
            continue;
        const fs::file_time_type time = it->last_write_time(entry_ec);
        if (!entry_ec)
            visit(it->path(), size, time);
    }
}

} // namespace

ResultFiles::ResultFiles(const std::string& problem_base)
{
    const fs::path base(problem_base);
    folder_ = base.has_parent_path() ? base.parent_path() : fs::path(".");
    // Normalised because a walk from "." yields "./Kor.log", which must equal "Kor.log" for the
    // log to be kept.
    log_ = fs::path(problem_base + ".log").lexically_normal();
    each_file(folder_, [&](const fs::path& p, std::uintmax_t size, fs::file_time_type time) {
        before_[p] = {size, time};
    });
}

int ResultFiles::remove_written() const
{
    // Collected first and deleted afterwards, so that the folder does not change under the running
    // iterator.
    std::vector<fs::path> written;
    each_file(folder_, [&](const fs::path& p, std::uintmax_t size, fs::file_time_type time) {
        const auto was = before_.find(p);
        if (p.lexically_normal() != log_ &&
            (was == before_.end() || was->second != Stamp{size, time}))
            written.push_back(p);
    });
    int removed = 0;
    for (const fs::path& p : written) {
        std::error_code ec;
        removed += fs::remove(p, ec) ? 1 : 0;
    }
    return removed;
}

} // namespace runnex
