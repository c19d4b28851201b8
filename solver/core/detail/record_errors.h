// Errors of the model records (parameters, tables, materials, splines).
// Like the rest of the library they print a line of their own to standard
// output and then throw yExceptionLib with the same text.
#pragma once

namespace corvex_detail {

// An index outside its array: type 3, code 1050031 (the library's range error).
inline constexpr int kRangeErrorType = 3;
inline constexpr int kRangeErrorCode = 1050031;
// Data that the operation cannot work on: type 21, code 1052003.
inline constexpr int kDataErrorType = 21;
inline constexpr int kDataErrorCode = 1052003;
// An output file that cannot be written: type 21, code 1052007.
inline constexpr int kFileErrorType = 21;
inline constexpr int kFileErrorCode = 1052007;

// Prints "Error: <message>\n" and throws yExceptionLib(type, code, message).
[[noreturn, gnu::format(printf, 3, 4)]] void report_error(int type, int code, const char* format,
                                                          ...);

// Throws the range error unless 0 <= index < count; what names the array
// and owner the record (may be null).
void check_index(int index, int count, const char* what, const char* owner);

} // namespace corvex_detail
