// Reader of keyword solution files: a keyword line opens a block of
// id-value pairs (or id-real-imag triples) that runs on while its lines
// carry a backslash. Each block writes into one target, matching ids by
// walking the target's ids forward from the previous match.
#pragma once

#include <cstddef>
#include <cstdio>

namespace planix::detail {

struct KeywordTarget {
    const int* ids = nullptr; // ids in list order
    int count = 0;
    double* real = nullptr; // by list position; null: values are read and dropped
    double* imag = nullptr; // complex files only; may be null
};

struct KeywordBlock {
    const char* keyword;
    std::size_t compared; // leading characters compared; 0: the whole token
    KeywordTarget target;
};

// Reads the file to its end. Throws yException2D (10, 2) for a line of
// 1024 characters or more, a token of 64 or more, or a block line whose
// numbers do not form whole pairs (triples when complex). An id that is
// not found after the previous match is skipped.
void read_keyword_solution(std::FILE* file, const char* what, const KeywordBlock* blocks,
                           int n_blocks, bool complex);

} // namespace planix::detail
