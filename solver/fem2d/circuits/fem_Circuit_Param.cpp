// Names and range-checked id lists of the port parameter entries.
#include "fem_Circuit_Param.h"

#include "yExceptionLib.h"

#include "detail/entry_name.h"

#include <algorithm>
#include <memory>

namespace {

constexpr int kRangeErrorType = 3;
constexpr int kRangeErrorCode = 1050031;
constexpr const char* kRangeErrorText = "Array exceed the range.\n";

// Valid indices run from 0 to length - 1: with length 3, index 2 is stored and index 3 throws. A
// missing array throws the same error.
void store_id(int* ids, int length, int i, int v)
{
    if (ids == nullptr || i < 0 || i >= length)
        throw yExceptionLib(kRangeErrorType, kRangeErrorCode, "%s", kRangeErrorText);
    ids[i] = v;
}

} // namespace

void fem_Circuit_Param::set_name(const char* text)
{
    planix_detail::store_entry_name(name, text);
}

// Both counts must be set before this call, and a changed count needs a new call, since the
// setters check against the count. A negative count gives an empty array.
void fem_Circuit_Param::init_pid()
{
    // Both arrays are allocated before the old ones are deleted, so a failed allocation leaves the
    // entry as it was.
    auto new_0 = std::make_unique<int[]>(std::max(count_0, 0)); // zero-filled
    auto new_1 = std::make_unique<int[]>(std::max(count_1, 0));
    delete[] pid_0;
    delete[] pid_1;
    pid_0 = new_0.release();
    pid_1 = new_1.release();
}

void fem_Circuit_Param::set_pid_0(int i, int v)
{
    store_id(pid_0, count_0, i, v);
}

void fem_Circuit_Param::set_pid_1(int i, int v)
{
    store_id(pid_1, count_1, i, v);
}
