// Type and code pairs that many Voluna files raise.
#pragma once

namespace voluna::detail {

// An input an operation cannot take: a value, row or size outside what it
// holds, a record, array, list or file that it needs and lacks, or a file
// it cannot create, open or write.
inline constexpr int kInputErrorType = 10;
inline constexpr int kBadInputCode = 2;
inline constexpr int kMissingInputCode = 4;
inline constexpr int kFileErrorCode = 5;

// A file of the run that cannot be opened, read or written (the mesh, a
// solution, a lumped-solution or terminal file; an output file).
inline constexpr int kRunFileType = 3;
inline constexpr int kRunFileCode = 1050017;
inline constexpr int kOutputFileCode = 1050026;

// A model record that does not fit the operation: an element's unknowns
// past its arrays, an index outside its list, a port without its panel.
inline constexpr int kModelRecordType = 3;
inline constexpr int kModelRecordCode = 1050031;

// A problem definition or problem type that the operation does not take.
inline constexpr int kProblemType = 4;
inline constexpr int kIncompatibleCode = 1050009;
inline constexpr int kProblemTypeCode = 1050012;

// A request of a later build ("not available in this build").
inline constexpr int kLaterBuildType = 11;
inline constexpr int kLaterBuildCode = 0;

// A reference table or B-H curve that the system does not hold.
inline constexpr int kNoTableType = 11;
inline constexpr int kNoTableCode = 1050016;

} // namespace voluna::detail
