// Line and word readers of the text formats (whole lines only: a line
// longer than a line buffer is refused, naming it), the legacy line file,
// and the steps that bind materials, boundary conditions and sources to the
// mesh's domains and boundary lines.
#include "fem2d_Parser.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "yException2D.h"
#include "yException2D_Parse.h"

#include "fem2d_Bndcd.h"
#include "fem2d_BndcdList.h"
#include "fem2d_Coupling.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem2d_LinLine.h"
#include "fem2d_LinLineList.h"
#include "fem2d_Line.h"
#include "fem2d_LineList.h"
#include "fem2d_Point.h"
#include "fem_Material.h"
#include "fem_MaterialList.h"
#include "fem_Source.h"
#include "fem_SourceList.h"

#include "detail/text_lines.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

using planix_detail::parse_fail;

namespace {

// Callers of get_string and get_char must supply buffers of this size. copy_word keeps one byte
// for the terminator, so a longer word is cut to 255 characters.
constexpr int kLineBuffer = 256;
constexpr const char* kGetIntegerShort = "GetInteger error! No input read.\n";
constexpr const char* kGetIntegerLong = "get_integer error! No input read.\n";
constexpr const char* kGetDoubleLong = "get_double error! No input read.\n";
constexpr const char* kMaterialMissing = "Material is not assigned to the domain with id %d!\n";
constexpr int kMaterialMissingType = 4;
constexpr int kMaterialMissingCode = 1050027;
constexpr int kNoInputType = 10;

// The word of text at pos: [start, end) after leading white space; false
// when none remains.
bool word_at(const char* text, int pos, int& start, int& end)
{
    if (!text || pos < 0)
        return false;
    const int n = static_cast<int>(std::strlen(text));
    // A pos past the end is clamped to the terminator and so counts as no word left. On that path
    // start and end keep their old values, which get_char relies on.
    int i = pos > n ? n : pos;
    // The cast is needed because isspace is undefined for negative char values, which bytes above
    // 127 can be.
    while (i < n && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i >= n)
        return false;
    start = i;
    while (i < n && !std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    end = i;
    return true;
}

// Copies a view into a caller's word buffer of the line size.
void copy_word(std::string_view w, char* word)
{
    const std::size_t n = w.size() < kLineBuffer - 1 ? w.size() : kLineBuffer - 1;
    std::memcpy(word, w.data(), n);
    word[n] = '\0';
}

} // namespace

// Delivers the next line that does not start with ';', without its line ending. A blank line and
// the end of the file both leave the buffer empty, so callers cannot tell them apart from the text
// alone.
void fem2d_Parser::get_string(FILE* file, char* line)
{
    std::memset(line, 0, kLineBuffer);
    if (!file)
        return;
    for (;;) {
        std::string text;
        int c = 0;
        bool any = false;
        while ((c = std::fgetc(file)) != EOF) {
            any = true;
            if (c == '\n')
                break;
            text.push_back(static_cast<char>(c));
        }
        // No character at all means the end of the file; a blank line still read its newline and
        // goes on to be counted.
        if (!any)
            return;
        // Counted before the comment test, so skipped ';' lines are included and error messages
        // give the position in the file.
        ++line_number_;
        // Drops the carriage return of a CRLF file opened without newline translation, so that it
        // does not count towards the line length.
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        if (text.size() > planix_detail::kMaxLineChars)
            parse_fail(planix_detail::kLineTooLongCode,
                       "line %d holds %zu characters, more than the %zu a line may hold",
                       line_number_, text.size(), planix_detail::kMaxLineChars);
        if (!text.empty() && text.front() == ';')
            continue;
        // The copy adds no terminator; the zeros written at the top of the method end the string.
        std::memcpy(line, text.data(), text.size());
        return;
    }
}

void fem2d_Parser::string_initial(char* buffer, int n)
{
    if (buffer && n > 0)
        std::memset(buffer, 0, static_cast<std::size_t>(n));
}

int fem2d_Parser::get_integer(char* text, int pos)
{
    int start = 0, end = 0, value = 0;
    if (!word_at(text, pos, start, end)) {
        std::printf("%s", kGetIntegerShort);
        throw yException2D_Parse(1, "get integer field error");
    }
    if (!planix_detail::leading_integer(std::string_view(text + start, end - start), value))
        parse_fail(1, "get integer field error (\"%.*s\" is not an integer)", end - start,
                   text + start);
    return value;
}

// Stores the offset just behind the word in next_pos, so a caller can walk along a line by passing
// it back as pos. It is left alone when the word is missing or is no integer, because both cases
// throw.
int fem2d_Parser::get_integer(char* text, int pos, int* next_pos)
{
    int start = 0, end = 0, value = 0;
    if (!word_at(text, pos, start, end)) {
        std::printf("%s", kGetIntegerLong);
        throw yException2D(kNoInputType, planix_detail::kMissingIntegerCode,
                           "get_integer error! No input read.");
    }
    if (!planix_detail::leading_integer(std::string_view(text + start, end - start), value))
        parse_fail(planix_detail::kMissingIntegerCode, "\"%.*s\" is not an integer", end - start,
                   text + start);
    if (next_pos)
        *next_pos = end;
    return value;
}

double fem2d_Parser::get_double(char* text, int pos, int* next_pos)
{
    int start = 0, end = 0;
    double value = 0.0;
    if (!word_at(text, pos, start, end)) {
        std::printf("%s", kGetDoubleLong);
        throw yException2D(kNoInputType, planix_detail::kMissingDoubleCode,
                           "get_double error! No input read.");
    }
    if (!planix_detail::leading_number(std::string_view(text + start, end - start), value))
        parse_fail(planix_detail::kMissingDoubleCode, "\"%.*s\" is not a finite number",
                   end - start, text + start);
    if (next_pos)
        *next_pos = end;
    return value;
}

void fem2d_Parser::get_char(char* text, int pos, char* word)
{
    int next_pos = 0;
    get_char(text, pos, &next_pos, word);
}

// Takes one word and strips an opening and a closing brace, so "{abc}" and "{ abc}" both give
// "abc". Unlike the number readers it does not throw when no word remains: word becomes empty and
// next_pos goes to the end of the text.
void fem2d_Parser::get_char(char* text, int pos, int* next_pos, char* word)
{
    if (word)
        word[0] = '\0';
    int start = 0, end = 0;
    if (!word_at(text, pos, start, end)) {
        if (next_pos)
            *next_pos = text ? static_cast<int>(std::strlen(text)) : 0;
        return;
    }
    // A brace standing alone is skipped and the word after it taken instead. The second word_at
    // overwrites start and end only when it finds one; otherwise end still points just behind the
    // brace.
    if (end - start == 1 && text[start] == '{' && !word_at(text, end, start, end)) {
        if (next_pos)
            *next_pos = end;
        return;
    }
    std::string_view w(text + start, end - start);
    if (!w.empty() && w.front() == '{')
        w.remove_prefix(1);
    if (!w.empty() && w.back() == '}')
        w.remove_suffix(1);
    if (word)
        copy_word(w, word);
    if (next_pos)
        *next_pos = end;
}

// Walks the line word by word until one begins with keyword, and sets pos behind that whole word.
// With keyword "mat" the word "{material" matches, since get_char has removed the brace and only
// the first n characters are compared.
bool fem2d_Parser::after_keyword(char* text, char* keyword, int* pos)
{
    if (!text || !keyword)
        return false;
    const std::size_t n = std::strlen(keyword);
    char word[kLineBuffer];
    int at = 0;
    for (;;) {
        int start = 0, end = 0;
        if (!word_at(text, at, start, end))
            return false;
        int next_pos = 0;
        get_char(text, at, &next_pos, word);
        at = next_pos;
        if (std::strncmp(word, keyword, n) == 0) {
            if (pos)
                *pos = at;
            return true;
        }
    }
}

void fem2d_Parser::read_line_list(char* base)
{
    if (!system || !base)
        return;
    // The list is attached before the file is opened, so a system without a .lin file ends up with
    // an empty list rather than none.
    auto* list = new fem2d_LinLineList();
    system->line_list = list;
    const std::string path = std::string(base) + ".lin";
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
        return;
    try {
        char line[kLineBuffer];
        get_string(file, line);
        int next_pos = 0;
        // Reading starts at offset 1, so the first column is never part of a number: " 12" gives
        // 12. A blank first line or an empty file means no records.
        const int count = line[0] ? get_integer(line, 1, &next_pos) : 0;
        for (int i = 0; i < count; ++i) {
            get_string(file, line);
            int at = 1;
            double v[4];
            for (double& value : v)
                value = get_double(line, at, &at);
            fem2d_Point a(0, v[0], v[1]);
            fem2d_Point b(0, v[2], v[3]);
            list->append(new fem2d_LinLine(i, a, b));
        }
    } catch (...) {
        // Closes the file before passing the error on; lines appended so far stay in the system's
        // list.
        std::fclose(file);
        throw;
    }
    std::fclose(file);
}

void fem2d_Parser::assign_material_to_domain()
{
    if (!mesh || !mesh->domains)
        return;
    for (fem2d_Domain* d = mesh->domains->head; d; d = d->next) {
        fem_Material* found = nullptr;
        if (system && system->material_list)
            for (fem_Material* m = system->material_list->head; m; m = m->next)
                if (m->id == d->material_id)
                    found = m;
        // The first domain without a material stops the run; domains before it are already bound.
        if (!found)
            throw yException2D(kMaterialMissingType, kMaterialMissingCode, kMaterialMissing, d->id);
        d->set_material(found);
    }
}

namespace {

// Returns the last entry whose panel_ref or id, as by_panel selects, equals the given id, or null.
// Later entries in the chain therefore override earlier ones.
template <class Entry> Entry* last_matching(Entry* head, int id, bool by_panel)
{
    Entry* found = nullptr;
    for (Entry* e = head; e; e = e->next)
        if ((by_panel ? e->panel_ref : e->id) == id)
            found = e;
    return found;
}

// Dirichlet and Neumann entries are matched by id or by panel_ref depending on by_id, mixed
// entries by panel_ref in both cases. A line without a match keeps whatever it was bound to
// before.
void assign_entries(fem2d_LineList* lines, const fem2d_BndcdList* bc, bool by_id)
{
    if (!lines || !bc)
        return;
    for (fem2d_Line* l = lines->head; l; l = l->next) {
        if (auto* d = last_matching(bc->dirichlet_head, l->id, !by_id))
            l->dirichlet = d;
        if (auto* n = last_matching(bc->neumann_head, l->id, !by_id))
            l->neumann = n;
        if (auto* m = last_matching(bc->mixed_head, l->id, true))
            l->mixed = m;
    }
}

void assign_sources(fem2d_LineList* lines, const fem_SourceList* sources)
{
    if (!lines || !sources)
        return;
    for (fem2d_Line* l = lines->head; l; l = l->next)
        for (fem_Source* s : sources->sources)
            if (s && s->panel_id() == l->id)
                l->source = s;
}

Fem2d_Sys* second_part(const fem2d_Coupling* coupling)
{
    return coupling && coupling->parts.size() > 1 ? coupling->parts[1] : nullptr;
}

} // namespace

void fem2d_Parser::assign_bndcd_to_panel()
{
    if (mesh && system)
        assign_entries(mesh->lines, system->bndcd_list, false);
}

void fem2d_Parser::assign_bndcd_to_panel_1()
{
    if (Fem2d_Sys* part = second_part(coupling); mesh && part)
        assign_entries(mesh->lines, part->bndcd_list, true);
}

// Takes the sources of the second coupled part, while the _1 variant takes those of the parser's
// own system. For the boundary conditions it is the other way round, so the suffix does not mean
// the same in both pairs.
void fem2d_Parser::assign_source_to_panel()
{
    if (Fem2d_Sys* part = second_part(coupling); mesh && part)
        assign_sources(mesh->lines, part->source_list);
}

void fem2d_Parser::assign_source_to_panel_1()
{
    if (mesh && system)
        assign_sources(mesh->lines, system->source_list);
}
