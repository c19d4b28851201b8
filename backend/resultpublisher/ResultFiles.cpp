// The file access of publication work folders: korbase's no-follow open and
// copy of regular files.
#include "ResultFiles.h"

#include "RegularFile.h"

namespace kor::resultpublisher {

Result<std::unique_ptr<FdReader>> openRegularFile(const std::string& root, const std::string& rel)
{
    return open_regular_file(root, rel);
}

Error copyRegularTree(const std::string& source, const std::string& target)
{
    return copy_regular_tree(source, target);
}

} // namespace kor::resultpublisher
