// The sources of a problem. The list owns the sources it points to (made
// with plain new by the solver libraries) and deletes them when it goes.
// Copies share the pointers; a source is deleted by the last list of the
// copies that still points to it, so sharing never frees a source twice.
#pragma once

#include <memory>
#include <vector>

class fem_Source;

class fem_SourceList {
public:
    int count = 0; // sources the problem file announces; set by the parsers
    std::vector<fem_Source*> sources;

    fem_SourceList();
    fem_SourceList(const fem_SourceList& other);
    fem_SourceList& operator=(const fem_SourceList& other);
    ~fem_SourceList();

private:
    struct Family; // the live lists that share sources through copies
    void leave_family();

    std::shared_ptr<Family> family_;
};
