/*
 * Stores rows of numbers by point id in three flat arrays: sorted ids, row starts and all values
 * end to end. Setting rows sorts them, refuses repeated ids and replaces the old content only on
 * success. Lookup is a binary search that returns a view into the values, valid until the rows are
 * next set or cleared.
 */
#include "LocalData.h"

#include <algorithm>

namespace KORSource {

bool LocalData::setRows(std::vector<std::pair<int, std::vector<double>>> rows, std::string* error)
{
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // After sorting, equal ids are neighbours, so comparing adjacent rows finds every duplicate.
    for (std::size_t r = 1; r < rows.size(); ++r) {
        if (rows[r].first == rows[r - 1].first) {
            if (error)
                *error = "point " + std::to_string(rows[r].first) + " has more than one row";
            return false;
        }
    }
    std::vector<int> ids;
    // Holds one entry more than there are rows. Rows of 2 and 3 values give 0, 2, 5, so row r ends
    // where r + 1 starts, the last one included.
    std::vector<std::size_t> starts{0};
    std::vector<double> values;
    ids.reserve(rows.size());
    starts.reserve(rows.size() + 1);
    for (const auto& [id, row] : rows) {
        ids.push_back(id);
        values.insert(values.end(), row.begin(), row.end());
        starts.push_back(values.size());
    }
    ids_ = std::move(ids);
    starts_ = std::move(starts);
    values_ = std::move(values);
    return true;
}

void LocalData::clear()
{
    ids_.clear();
    starts_.clear();
    values_.clear();
}

std::span<const double> LocalData::getRowData(int id) const
{
    const auto it = std::lower_bound(ids_.begin(), ids_.end(), id);
    // An unknown id gives an empty span, not an error.
    if (it == ids_.end() || *it != id)
        return {};
    const auto r = static_cast<std::size_t>(it - ids_.begin());
    return std::span<const double>(values_.data() + starts_[r], starts_[r + 1] - starts_[r]);
}

} // namespace KORSource
