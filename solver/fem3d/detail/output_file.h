// A result file of a 3-D run opened for writing: one that cannot be opened
// is the run's output-file error (yException3D (3, 1050026), naming it).
#pragma once

#include "detail/error_codes.h"
#include "yException3D.h"

#include <fstream>

namespace voluna::detail {

inline std::ofstream open_output_file(const char* name)
{
    std::ofstream out(name);
    if (!out)
        throw yException3D(kRunFileType, kOutputFileCode, "Unable to open the output file %s !", name);
    return out;
}

} // namespace voluna::detail
