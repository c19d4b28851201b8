// Reporting of argument faults of the matrix and dense-solver operations.
#include "detail/matrix_checks.h"

#include "yExceptionLib.h"

#include <cstdio>

namespace corvex_detail {

namespace {
// The header's constants serve size, missing-array and storage faults alike; a range fault carries
// this separate type and code.
constexpr int kRangeType = 3;
constexpr int kRangeCode = 1050031;

constexpr const char* kIndexFormat = "Error: %s: %s %ld outside 0 .. %ld.";
constexpr const char* kSizeFormat = "Error: %s: %s %ld differs from %ld.";
constexpr const char* kMissingFormat = "Error: %s: the matrix has no %s.";
constexpr const char* kStorageFormat = "Error: %s needs %s storage.";
} // namespace

// The limit is exclusive while the message shows an inclusive range, so value 7 with limit 5 reads
// "7 outside 0 .. 4".
void throw_index_error(const char* operation, const char* what, long value, long limit)
{
    std::printf(kIndexFormat, operation, what, value, limit - 1);
    // The newline is printed apart because the same format string also builds the exception text,
    // which should not end in one.
    std::printf("\n");
    throw yExceptionLib(kRangeType, kRangeCode, kIndexFormat, operation, what, value, limit - 1);
}

// Nothing is compared here: the caller has already found the mismatch, and the function, declared
// noreturn, must leave by its throw on every path.
void throw_size_error(const char* operation, const char* what, long value, long expected)
{
    std::printf(kSizeFormat, operation, what, value, expected);
    std::printf("\n");
    throw yExceptionLib(kSizeErrorType, kSizeErrorCode, kSizeFormat, operation, what, value,
                        expected);
}

void throw_missing_array(const char* operation, const char* array)
{
    std::printf(kMissingFormat, operation, array);
    std::printf("\n");
    throw yExceptionLib(kSizeErrorType, kSizeErrorCode, kMissingFormat, operation, array);
}

void throw_storage_error(const char* operation, const char* storage)
{
    std::printf(kStorageFormat, operation, storage);
    std::printf("\n");
    throw yExceptionLib(kSizeErrorType, kSizeErrorCode, kStorageFormat, operation, storage);
}

} // namespace corvex_detail
