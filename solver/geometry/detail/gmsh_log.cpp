// Forwarding gmsh's log (see gmsh_log.h).
#include "detail/gmsh_log.h"

#include "ISolverProgress.h"

#include "gmsh_model.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace shapel_detail {

void forward_gmsh_log(ISolverProgress* progress)
{
    std::vector<std::string> lines;
    // This also runs from a destructor, where an escaping exception would end the program.
    try {
        lines = gridova_detail::gmsh_log_take();
    } catch (const std::exception& e) {
        std::printf("gmsh log: %s\n", e.what());
        return;
    }
    for (const std::string& line : lines) {
        if (progress)
            progress->logText(line.c_str());
        else
            std::printf("%s\n", line.c_str());
    }
}

GmshLogForward::~GmshLogForward()
{
    // Once gmsh is closed there is no log left to ask for.
    if (gridova_detail::gmsh_is_initialized())
        flush();
}

void GmshLogForward::flush()
{
    if (flushed_)
        return;
    // Set before forwarding, so a failed read is not tried again by the destructor.
    flushed_ = true;
    forward_gmsh_log(progress_);
}

} // namespace shapel_detail
