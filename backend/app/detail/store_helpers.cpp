// Helpers shared by the files of the project stores.
#include "detail/store_helpers.h"
#include "StoreFiles.h"

#include <algorithm>
#include <filesystem>

namespace kor::app::detail {

namespace fs = std::filesystem;

Error invalidArgument(const std::string& what)
{
    return Error::chain(what + ": " + errInvalidArgument().text(), errInvalidArgument());
}

bool isSafeCachePart(const std::string& part)
{
    // The length 3 is needed: built from the bare literal, the string would end at the NUL and not
    // search for it. ".." is refused anywhere, so "a..b" fails, while "a.b" passes.
    return part.find_first_of(std::string("/\\\0", 3)) == std::string::npos &&
           part.find("..") == std::string::npos;
}

Result<std::vector<std::string>> listFolders(const std::string& dir, bool& missing)
{
    missing = false;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        // Only a folder that does not exist counts as empty; other failures, such as denied
        // access, are returned as errors.
        missing = ec == std::errc::no_such_file_or_directory;
        return {{}, missing ? Error() : Error::make("read dir " + dir + ": " + ec.message())};
    }
    std::vector<std::string> names;
    for (const fs::directory_entry& e : it) {
        std::error_code sec;
        // symlink_status does not follow links, so a link to a folder is left out.
        if (e.symlink_status(sec).type() == fs::file_type::directory)
            names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return {std::move(names), Error()};
}

} // namespace kor::app::detail
