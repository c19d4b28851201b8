// fem_ElementBlocks: block b ends at the first element whose running work
// reaches (b + 1) / n of the total, so every block's work is its share
// within the one element that crosses the boundary.
#include "fem_ElementBlocks.h"

#include "detail/mumps_requests.h"
#include "yExceptionLib.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kBlocksWhere = "fem_ElementBlocks";

void require_blocks(int n_blocks)
{
    if (n_blocks < 1)
        throw yExceptionLib(corvex_detail::kRequestErrorType, corvex_detail::kRequestErrorCode,
                            "%s: %d blocks asked for; at least one is needed", kBlocksWhere,
                            n_blocks);
}

} // namespace

fem_ElementBlocks::fem_ElementBlocks(int n_elements, int n_blocks)
{
    require_blocks(n_blocks);
    const int n = std::max(n_elements, 0);
    first_.resize(static_cast<std::size_t>(n_blocks) + 1);
    for (int b = 0; b <= n_blocks; ++b)
        first_[b] = static_cast<int>(static_cast<long long>(n) * b / n_blocks);
}

fem_ElementBlocks::fem_ElementBlocks(const std::vector<double>& work, int n_blocks)
{
    require_blocks(n_blocks);
    double total = 0.0;
    for (std::size_t e = 0; e < work.size(); ++e) {
        if (!(work[e] >= 0.0) || !std::isfinite(work[e]))
            throw yExceptionLib(
                corvex_detail::kRequestErrorType, corvex_detail::kRequestErrorCode,
                "%s: the work of element %zu is %g; it must be finite and not negative",
                kBlocksWhere, e, work[e]);
        total += work[e];
    }
    const int n = static_cast<int>(work.size());
    if (total == 0.0) {
        *this = fem_ElementBlocks(n, n_blocks);
        return;
    }
    first_.assign(static_cast<std::size_t>(n_blocks) + 1, n);
    first_[0] = 0;
    double running = 0.0;
    int e = 0;
    for (int b = 1; b < n_blocks; ++b) {
        const double target = total * b / n_blocks;
        while (e < n && running + work[e] <= target)
            running += work[e++];
        first_[b] = e;
    }
}

int fem_ElementBlocks::owner(int element) const
{
    // The last block whose first element is at or before e (empty blocks skipped).
    const auto after = std::upper_bound(first_.begin(), first_.end() - 1, element);
    return static_cast<int>(after - first_.begin()) - 1;
}
