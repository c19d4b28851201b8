// Distributed values of a source: one row of doubles per mesh point id,
// kept contiguous (ids sorted, row starts, values) for look-ups during
// assembly.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace KORSource {

class LocalData {
public:
    // Replaces the contents by rows given as (point id, values). False, with
    // the table left as it was, when an id repeats.
    bool setRows(std::vector<std::pair<int, std::vector<double>>> rows,
                 std::string* error = nullptr);
    void clear();

    int numRows() const { return static_cast<int>(ids_.size()); }
    bool empty() const { return ids_.empty(); }

    // The values of point `id`; empty when the point has no row.
    std::span<const double> getRowData(int id) const;

private:
    std::vector<int> ids_;            // ascending
    std::vector<std::size_t> starts_; // ids_.size() + 1 offsets into values_
    std::vector<double> values_;
};

} // namespace KORSource
