// A saved solution file of a 3-D run opened for reading, closed when its
// owner goes.
#pragma once

#include <cstdio>
#include <memory>

namespace voluna::detail {

struct FileCloser {
    void operator()(FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};
using OwnedFile = std::unique_ptr<FILE, FileCloser>;

// The solution file `name` opened for reading; one that cannot be opened
// raises yException3D (3, 1050017) naming it.
OwnedFile open_solution_file(const char* name);

} // namespace voluna::detail
