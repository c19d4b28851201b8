// The duration line of the run's log and standard output.
#include "detail/duration_line.h"

namespace corvex_detail {

void write_duration_line(std::FILE* file, std::clock_t ticks)
{
    const double seconds =
        ticks == static_cast<std::clock_t>(-1) ? 0.0 : static_cast<double>(ticks) / CLOCKS_PER_SEC;
    std::fprintf(file, "Total duration: \t%4.2f seconds\n", seconds);
}

} // namespace corvex_detail
