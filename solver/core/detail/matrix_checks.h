// Argument checks shared by the matrix and dense-solver code: each prints
// its line to standard output first, as Corvex reports failures, and then
// throws yExceptionLib. They guard memory and stay on in release builds.
#pragma once

namespace corvex_detail {

// The yExceptionLib type and code of incompatible sizes and absent arrays.
inline constexpr int kSizeErrorType = 21;
inline constexpr int kSizeErrorCode = 1052003;

// Range error (type 3, code 1050031) naming the operation and the value.
[[noreturn]] void throw_index_error(const char* operation, const char* what, long value,
                                    long limit);
// Incompatible sizes (type 21, code 1052003) naming the operation.
[[noreturn]] void throw_size_error(const char* operation, const char* what, long value,
                                   long expected);
// A value set or array the operation needs is absent (type 21, code 1052003).
[[noreturn]] void throw_missing_array(const char* operation, const char* array);

// The matrix is not in the storage form the operation needs (type 21,
// code 1052003).
[[noreturn]] void throw_storage_error(const char* operation, const char* storage);

// Throws the range error unless 0 <= value < limit.
inline void require_index(const char* operation, const char* what, long value, long limit)
{
    if (value < 0 || value >= limit)
        throw_index_error(operation, what, value, limit);
}

} // namespace corvex_detail
