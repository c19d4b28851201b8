// The tables of a problem. The list owns them: its destructor destroys and
// frees every table, including tables that another library made with new.
#pragma once

#include <vector>

class fem_Table;

class fem_TableList {
public:
    int count; // set by the parsers
    std::vector<fem_Table*> tables;

    fem_TableList();
    // Copies hold copies of the tables, so each list frees only its own.
    fem_TableList(const fem_TableList& other);
    fem_TableList& operator=(const fem_TableList& other);
    ~fem_TableList();
};
