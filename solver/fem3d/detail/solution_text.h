// Sections of the 3-D solution and result texts: entry lines of an integer
// id and number tokens (plain, or a complex pair in parentheses), continued
// onto the next line while a line holds a backslash. Lines are read whole;
// a token longer than 63 characters, an entry cut short or text left after
// the entries is a malformed section (yException3D (10, 2), naming the
// line).
#pragma once

#include <cstdio>
#include <functional>
#include <vector>

namespace voluna::detail {

inline constexpr int kSolutionFileType = 10;
inline constexpr int kMalformedCode = 2;
inline constexpr int kIdRangeCode = 3;

// Receives one entry: its id and its values.
using EntrySink = std::function<void(int id, const double* values)>;

struct EntryForm {
    int n_values;       // number tokens after the id
    bool parenthesised; // the tokens stand in "( ... )"
};

// Reads the data lines of one section from the file's position on.
void read_section(FILE* file, EntryForm form, const EntrySink& sink);

// One section of a solution file: selected by a line whose first word
// begins with the keyword's first `compare` characters (0: the whole word).
struct SectionSpec {
    const char* keyword;
    std::size_t compare;
    EntryForm form;
    // Called once before the section's entries (restarts a list walk).
    std::function<void()> start;
    EntrySink sink;
};

// Reads a solution file to its end; lines that select no section are
// skipped.
void read_solution_file(FILE* file, const std::vector<SectionSpec>& sections);

[[noreturn, gnu::format(printf, 2, 3)]] void solution_fail(int code, const char* format, ...);

// Walks an entity list in list order: find(id) advances to the entity with
// that id after the last one found, or throws (10, 2) when none follows.
template <class Entity> class ListWalker {
public:
    explicit ListWalker(Entity* head) : head_(head), next_(head) {}
    void restart() { next_ = head_; }
    Entity* find(int id)
    {
        for (Entity* e = next_; e != nullptr; e = e->next)
            if (e->id == id) {
                next_ = e->next;
                return e;
            }
        solution_fail(kMalformedCode,
                      "solution entry for id %d: no such entity after the previous entry", id);
    }

private:
    Entity* head_;
    Entity* next_;
};

} // namespace voluna::detail
