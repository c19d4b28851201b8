// A result file of a 3-D run opened for writing: one that cannot be opened
// is the run's output-file error (yException3D (3, 1050026), naming it).
// The post-processing files (energies, error indicators): the suffix of a
// result kind, an open that throws yException3D (10, 4) naming the file
// and a close that throws (10, 5) when a write failed.
#pragma once

#include "detail/error_codes.h"
#include "yException3D.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace voluna::detail {

// file, unless it is null: the missing-input error naming the result file.
inline FILE* open_result_file(FILE* file, const std::string& name)
{
    if (file == nullptr)
        throw yException3D(kInputErrorType, kMissingInputCode, "the result file %s is not open",
                           name.c_str());
    return file;
}

inline std::ofstream open_output_file(const char* name)
{
    std::ofstream out(name);
    if (!out)
        throw yException3D(kRunFileType, kOutputFileCode, "Unable to open the output file %s !",
                           name);
    return out;
}

// "_one_form_energy" (kind 1), "_two_form_energy" (2), "_h_one_f_energy"
// (5), "_h_two_f_energy" (6), "_e_one_f_energy" (7), "_e_two_f_energy"
// (8), "" otherwise.
inline const char* form_energy_suffix(int kind)
{
    switch (kind) {
    case 1:
        return "_one_form_energy";
    case 2:
        return "_two_form_energy";
    case 5:
        return "_h_one_f_energy";
    case 6:
        return "_h_two_f_energy";
    case 7:
        return "_e_one_f_energy";
    case 8:
        return "_e_two_f_energy";
    default:
        return "";
    }
}

// Opens name with mode "w+" in place of an open file; `what` names the file's kind.
inline FILE* open_result_file(FILE* open, const std::string& name, const char* what)
{
    if (open)
        std::fclose(open);
    FILE* f = std::fopen(name.c_str(), "w+");
    if (f == nullptr)
        throw yException3D(kInputErrorType, kMissingInputCode, "Unable to open the %s file %s",
                           what, name.c_str());
    return f;
}

// Closes f (null: nothing) and nulls it.
inline void close_result_file(FILE*& f, const std::string& name, const char* what)
{
    if (f == nullptr)
        return;
    const bool failed = std::ferror(f) != 0;
    const bool close_failed = std::fclose(f) != 0;
    f = nullptr;
    if (failed || close_failed)
        throw yException3D(kInputErrorType, kFileErrorCode, "Unable to write the %s file %s", what,
                           name.c_str());
}

} // namespace voluna::detail
