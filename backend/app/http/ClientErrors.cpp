// Client error files (see ClientErrors.h).
#include "ClientErrors.h"

#include "FdWrite.h"
#include "Ids.h"
#include "JsonText.h"
#include "UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace kor::app {

namespace fs = std::filesystem;

namespace {

// Pruning passes of one process run one at a time.
std::mutex pruneMu;

// The stamp has a fixed width of 15 characters, such as "20240305T070809", so comparing stamps as
// text orders them by time. pruneReports relies on this.
std::string utcStamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%S", &tm);
    return buf;
}

// Folds eight random bytes into one number, first byte highest, and keeps at most twelve decimal
// digits, without leading zeros. The result is "0" when no random bytes are had; saveClientError
// then depends on its exclusive create to notice a clash.
std::string randomDecimal()
{
    std::uint8_t b[8];
    std::uint64_t n = 0;
    if (random_bytes(b, sizeof b))
        for (std::uint8_t x : b)
            n = (n << 8) | x;
    return std::to_string(n % 1000000000000ULL);
}

// Report files are named "<15-character stamp>-<digits>.json".
bool isReportName(const std::string& name)
{
    // 22 is the shortest valid length: 15 for the stamp, 1 for the dash, 1 digit and 5 for
    // ".json". It is tested first, so the indexes here and the range below stay inside the name.
    if (name.size() < 22 || name[8] != 'T' || name[15] != '-' || !name.ends_with(".json"))
        return false;
    return std::all_of(name.begin() + 16, name.end() - 5,
                       [](char c) { return c >= '0' && c <= '9'; });
}

// Removes the oldest reports until the folder holds at most the bounds.
void pruneReports(const std::string& folder, const std::string& newest,
                  const clientErrorBounds& bounds)
{
    std::lock_guard lock(pruneMu);
    struct report {
        std::string name;
        std::int64_t bytes;
        fs::file_time_type written;
    };
    std::vector<report> reports;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code sec;
        // Files with other names are neither counted nor removed, so something else put in the
        // folder survives pruning.
        if (!isReportName(name) || !it->is_regular_file(sec))
            continue;
        const auto size = it->file_size(sec);
        const auto written = it->last_write_time(sec);
        reports.push_back({name, sec ? 0 : static_cast<std::int64_t>(size), written});
    }
    // Oldest first: by the second in the name, then by the time written.
    std::sort(reports.begin(), reports.end(), [](const report& a, const report& b) {
        // The comparison stops at the stamp because the digits after it are random and say nothing
        // about order within a second.
        const int bySecond = a.name.compare(0, 15, b.name, 0, 15);
        return bySecond != 0 ? bySecond < 0 : a.written < b.written;
    });
    std::int64_t total = 0;
    for (const report& r : reports)
        total += r.bytes;
    std::size_t count = reports.size();
    for (const report& r : reports) {
        // Both bounds have to hold before removal stops. With max_bytes 5 and reports of 4, 3 and
        // 2 bytes, oldest first, the first goes, the total falls from 9 to 5 and the loop ends.
        if (count <= bounds.max_files && total <= bounds.max_bytes)
            break;
        // The report just saved stays, even when it alone is over the size bound.
        if (r.name == newest)
            continue;
        std::error_code rec;
        fs::remove(fs::path(folder) / r.name, rec);
        --count;
        total -= r.bytes;
    }
}

} // namespace

std::string clientErrorFolder(const std::string& projectsRoot)
{
    return (fs::path(projectsRoot) / "logs" / "client-errors").string();
}

// Returns the path of the saved report. The JSON is encoded before a file is created, so a report
// that cannot be encoded leaves nothing on disk.
Result<std::string> saveClientError(const std::string& projectsRoot, const json::Value& report,
                                    const clientErrorBounds& bounds)
{
    if (projectsRoot.empty())
        return {{}, Error::make("no projects root for client error logs")};
    const std::string folder = clientErrorFolder(projectsRoot);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return {{}, Error::make("mkdir " + folder + ": " + ec.message())};
    // create_directories is subject to the umask and leaves an existing folder's mode alone, so
    // the mode is set explicitly. A failure here does not stop the save.
    fs::permissions(folder, fs::perms(0755), fs::perm_options::replace, ec);

    std::string text;
    if (Error e = json::write_indented(report, text))
        return {{}, e};
    text += "\n";

    std::string path;
    int raw = -1;
    for (int attempt = 0; attempt < 1000 && raw < 0; ++attempt) {
        path = folder + "/" + utcStamp() + "-" + randomDecimal() + ".json";
        // O_EXCL makes the create fail with EEXIST when the name is taken, so two savers cannot
        // share a file. The next attempt draws a new stamp and number.
        raw = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        // An error other than a taken name would not be cured by another name, so it ends the loop
        // at once.
        if (raw < 0 && errno != EEXIST)
            return {{}, Error::make("create " + path + ": " + std::strerror(errno))};
    }
    if (raw < 0)
        return {{}, Error::make("no free client error file name")};
    UniqueFd fd(raw);
    if (!write_all(fd.get(), text.data(), text.size())) {
        // The error text is taken before the close and unlink, which may overwrite errno. The
        // unlink then keeps a half-written report from staying behind.
        const std::string why = std::strerror(errno);
        fd.reset();
        ::unlink(path.c_str());
        return {{}, Error::make("write " + path + ": " + why)};
    }
    // Some file systems report a failed write only at close, so its result counts. release hands
    // the descriptor over, so the guard does not close it a second time.
    if (::close(fd.release()) != 0)
        return {{}, Error::make("close " + path + ": " + std::strerror(errno))};
    // Runs after the close, so the new report counts with its full size; its name is passed along
    // to exempt it.
    pruneReports(folder, fs::path(path).filename().string(), bounds);
    return {path, {}};
}

} // namespace kor::app
