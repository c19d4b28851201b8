/*
 * Opens a saved solution for reading and hands the caller an owning handle; a failed open throws,
 * so the handle returned is never null.
 */
#include "detail/solution_file.h"

#include "detail/error_codes.h"
#include "yException3D.h"

namespace voluna::detail {

OwnedFile open_solution_file(const char* name)
{
    OwnedFile file(std::fopen(name, "r"));
    if (!file)
        throw yException3D(voluna::detail::kRunFileType, voluna::detail::kRunFileCode,
                           "Unable to open the solution file %s", name);
    return file;
}

} // namespace voluna::detail
