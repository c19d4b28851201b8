// The job view lists kept while their stamp holds. A folder's stamp text
// lists, per job folder in name order, the job record's inode, size and
// change and modification times (or the stat's error) and whether the
// attempts folder exists.
#include "JobListingCache.h"

#include "Sha256.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace kor::app {

namespace {

// Lists kept at once: a project tab polls one simulation's list, a few tabs
// may be open.
constexpr std::size_t kKeptLists = 16;

template <typename T> void append(std::string& out, const T& value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void appendFileIdentity(std::string& out, const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        append(out, errno);
        return;
    }
    const long long identity[] = {
        static_cast<long long>(st.st_ino),         static_cast<long long>(st.st_size),
        static_cast<long long>(st.st_mtim.tv_sec), static_cast<long long>(st.st_mtim.tv_nsec),
        static_cast<long long>(st.st_ctim.tv_sec), static_cast<long long>(st.st_ctim.tv_nsec)};
    append(out, identity);
}

bool isFolder(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Names in the folder, sorted; a missing folder has none.
Result<std::vector<std::string>> folderNames(const std::string& dir)
{
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (!d) {
        if (errno == ENOENT)
            return {std::move(names), Error()};
        return {{}, Error::make("read dir " + dir + ": " + std::strerror(errno))};
    }
    while (const dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return {std::move(names), Error()};
}

} // namespace

Result<JobListingStamp> JobListingCache::stamp(std::uint64_t commits, std::int64_t dataVersion,
                                               const std::string& jobsDir,
                                               std::map<std::string, int> positions)
{
    const auto names = folderNames(jobsDir);
    if (names.err)
        return {{}, names.err};
    JobListingStamp out{commits, dataVersion, {}, std::move(positions)};
    for (const std::string& name : names.value) {
        const std::string folder = jobsDir + "/" + name;
        out.folders += name;
        out.folders += '\0';
        appendFileIdentity(out.folders, folder + "/job.json");
        out.folders += isFolder(folder + "/attempts") ? '1' : '0';
    }
    return {std::move(out), Error()};
}

std::shared_ptr<const JobListingAnswer> JobListingCache::find(const std::string& key,
                                                              const JobListingStamp& stamp)
{
    std::lock_guard lock(mu_);
    const auto it = entries_.find(key);
    if (it == entries_.end() || !(it->second.stamp == stamp))
        return nullptr;
    it->second.used = ++uses_;
    return it->second.answer;
}

std::shared_ptr<const JobListingAnswer>
JobListingCache::keep(const std::string& key, JobListingStamp stamp, std::string body)
{
    auto answer = std::make_shared<JobListingAnswer>();
    answer->tag = "\"" + Sha256::hex_of(body) + "\"";
    answer->body = std::move(body);
    std::lock_guard lock(mu_);
    entries_[key] = {std::move(stamp), answer, ++uses_};
    if (entries_.size() > kKeptLists)
        entries_.erase(
            std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
                return a.second.used < b.second.used;
            }));
    return answer;
}

} // namespace kor::app
