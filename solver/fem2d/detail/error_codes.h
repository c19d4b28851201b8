// Type and code pairs that many Planix files raise.
#pragma once

namespace planix_detail {

// An input an operation cannot take: a value, row or size outside what it
// holds, a record, array, list or file that it needs and lacks, or a file
// it cannot create, open or write.
inline constexpr int kInputErrorType = 10;
inline constexpr int kBadInputCode = 2;
inline constexpr int kMissingInputCode = 4;
inline constexpr int kFileErrorCode = 5;
// A path or file name an operation cannot take: none given, or one longer
// than the operation's limit.
inline constexpr int kPathCode = 1;

// A model that lacks what an assembly needs: a mesh without domains or
// triangles, a triangle without its region, a region without its
// material, motion or B-H curve.
inline constexpr int kIncompleteModelType = 1;
inline constexpr int kIncompleteModelCode = 1;

// A record that does not fit the operation: a form, component or exponent
// outside those it knows.
inline constexpr int kModelRecordType = 3;
inline constexpr int kModelRecordCode = 1050031;

} // namespace planix_detail
