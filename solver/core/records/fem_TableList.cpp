// Owning list of x-y tables.
#include "fem_TableList.h"

#include "fem_Table.h"

#include <memory>
#include <utility>

namespace {

// Copies each table of a list so that every list owns its own, with null entries kept in place.
// The copies stay in unique_ptrs until the result has its full capacity, so a failure part way
// frees them. Copying and assignment use this, and the destructor deletes the tables.
std::vector<fem_Table*> copy_tables(const std::vector<fem_Table*>& tables)
{
    std::vector<std::unique_ptr<fem_Table>> copies;
    copies.reserve(tables.size());
    for (const fem_Table* table : tables)
        copies.push_back(table != nullptr ? std::make_unique<fem_Table>(*table) : nullptr);
    std::vector<fem_Table*> result;
    result.reserve(copies.size());
    for (auto& copy : copies)
        result.push_back(copy.release());
    return result;
}

void delete_tables(std::vector<fem_Table*>& tables)
{
    for (fem_Table* table : tables)
        delete table;
    tables.clear();
}

} // namespace

fem_TableList::fem_TableList() : count(0) {}

fem_TableList::fem_TableList(const fem_TableList& other)
    : count(other.count), tables(copy_tables(other.tables))
{
}

fem_TableList& fem_TableList::operator=(const fem_TableList& other)
{
    if (this != &other) {
        // Copied before the old tables are deleted, so a failed copy leaves this list unchanged.
        std::vector<fem_Table*> copies = copy_tables(other.tables);
        delete_tables(tables);
        tables = std::move(copies);
        count = other.count;
    }
    return *this;
}

fem_TableList::~fem_TableList()
{
    delete_tables(tables);
}
