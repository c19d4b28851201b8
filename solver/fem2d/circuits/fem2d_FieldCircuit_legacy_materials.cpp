// The material module of a legacy text project: "[BG] Name" ... "[ED] Name"
// blocks, key lines "Key = values", keys matched by their leading
// characters. Lines hold at most 1023 characters, tokens 63 and B-H columns
// 100 values; more is an error naming the line. The new list and the domain
// links are made aside and installed only when the whole module has been
// read; the list they replace is freed unless the problem shares its model.
#include "fem2d_FieldCircuit.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "detail/error_codes.h"
#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem_Material.h"
#include "fem_MaterialList.h"
#include "yException2D.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kLineLimit = 1023;
constexpr std::size_t kTokenLimit = 63;
constexpr int kColumnLimit = 100;
constexpr double kMu0 = 1.2566370614359e-6;
constexpr double kEps0 = 8.8541878176e-12;

// The file's lines, split into tokens, counted for the messages.
class LegacyLines {
public:
    // The handle is borrowed: this class does not close it.
    explicit LegacyLines(std::FILE* file) : file_(file) {}

    // The next line; false at the end of the file.
    bool next()
    {
        // Room for 1023 characters, the line feed and the terminator. A longer line arrives
        // without its line feed and is refused, while a last line that merely lacks one still
        // passes.
        char buffer[kLineLimit + 2];
        if (!std::fgets(buffer, sizeof buffer, file_))
            return false;
        // Counted before the checks, so a message names the line that failed.
        ++number_;
        std::size_t length = std::strlen(buffer);
        if (length > 0 && buffer[length - 1] == '\n')
            buffer[--length] = '\0';
        else if (length > kLineLimit)
            fail("is longer than %d characters", kLineLimit);
        // A carriage return before the line feed is dropped, or it would stick to the last token.
        // It does count toward the line limit.
        if (length > 0 && buffer[length - 1] == '\r')
            buffer[--length] = '\0';
        text_.assign(buffer, length);
        tokens_.clear();
        for (std::size_t p = text_.find_first_not_of(" \t"); p != std::string::npos;
             p = text_.find_first_not_of(" \t", p)) {
            const std::size_t end = std::min(text_.find_first_of(" \t", p), text_.size());
            // The same limit as the buffer that read_geometry_data scans tokens into.
            if (end - p > kTokenLimit)
                fail("holds a token longer than %zu characters", kTokenLimit);
            tokens_.push_back(text_.substr(p, end - p));
            p = end;
        }
        return true;
    }

    // Token k begins with key.
    bool is(std::size_t k, const char* key) const
    {
        return k < tokens_.size() && tokens_[k].compare(0, std::strlen(key), key) == 0;
    }
    const std::string& token(std::size_t k) const
    {
        // A token past the end reads as empty, so a key line with too few values yields 0 for the
        // rest. The string is static because a reference to it is returned.
        static const std::string empty;
        return k < tokens_.size() ? tokens_[k] : empty;
    }
    std::size_t count() const { return tokens_.size(); }
    const std::string& text() const { return text_; }
    // A backslash anywhere in the line marks a continuation. Key lines need blanks around the
    // separator: "ScalarValue = 4.5" has its value in token 2, "ScalarValue=4.5" has only token 0.
    bool continues() const { return text_.find('\\') != std::string::npos; }
    // The value tokens of a key line: those after the key and its separator.
    static constexpr std::size_t kFirstValue = 2;

    // snprintf cuts a detail longer than the buffer, so the message can be shortened but not
    // overrun.
    template <class... Args> [[noreturn]] void fail(const char* what, Args... args) const
    {
        char detail[128];
        std::snprintf(detail, sizeof detail, what, args...);
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kBadInputCode,
                           "legacy material file: line %d %s", number_, detail);
    }

private:
    std::FILE* file_;
    int number_ = 0;
    std::string text_;
    std::vector<std::string> tokens_;
};

double number(const std::string& text)
{
    return std::strtod(text.c_str(), nullptr); // unparsable text gives 0
}

enum class Property { permeability, conductivity, permittivity, other };

// The block's name is token 1, behind "[BG]". Names not listed here give other, whose scalar and
// tensor values set_property drops.
Property property_of(const LegacyLines& lines)
{
    if (lines.is(1, "Permeability"))
        return Property::permeability;
    if (lines.is(1, "Conductivity"))
        return Property::conductivity;
    if (lines.is(1, "Permittivity"))
        return Property::permittivity;
    return Property::other;
}

void set_property(fem_Material& m, Property p, double v)
{
    if (p == Property::permeability)
        m.set_permeability(v);
    else if (p == Property::conductivity)
        m.set_conduc(v);
    else if (p == Property::permittivity)
        m.set_permit(v);
}

void set_property(fem_Material& m, Property p, double v, int i, int j)
{
    if (p == Property::permeability)
        m.set_permeability(v, i, j);
    else if (p == Property::conductivity)
        m.set_conduc(v, i, j);
    else if (p == Property::permittivity)
        m.set_permit(v, i, j);
}

// Appends the numbers of tokens from..end (single precision, as the format
// writes them) up to the first that is not one; too many is an error.
void read_column(const LegacyLines& lines, std::size_t from, std::vector<double>& column)
{
    // A closing backslash is not a number, so it ends the column on its line. Values pass through
    // float: 0.1 is stored as about 0.100000001.
    for (std::size_t k = from; k < lines.count(); ++k) {
        const char* text = lines.token(k).c_str();
        char* end = nullptr;
        const float v = std::strtof(text, &end);
        if (end == text)
            return;
        // Tested before the value is stored: the 100th still fits, the 101st fails.
        if (static_cast<int>(column.size()) == kColumnLimit)
            lines.fail("holds a B-H column of more than %d values", kColumnLimit);
        column.push_back(static_cast<double>(v));
    }
}

// One "[BG] <name>" block inside a material, up to its "[ED]" line.
void read_property_block(LegacyLines& lines, fem_Material& m)
{
    // Taken first, because the next line read replaces the tokens of the "[BG]" line.
    const Property property = property_of(lines);
    // Without an "Isotropic" line the block counts as scalar, so that line must precede any
    // "TensorValue", which is otherwise ignored.
    bool scalar = true;
    std::vector<double> h, b;
    const std::vector<double>* last = nullptr;
    constexpr std::size_t v0 = LegacyLines::kFirstValue;
    // The first "[ED]" line ends the block whatever name follows it, as does the end of the file.
    while (lines.next() && !lines.is(0, "[ED]")) {
        if (lines.is(0, "Isotropic")) {
            scalar = !lines.is(v0, "false");
        } else if (lines.is(0, "ScalarValue") && scalar) {
            set_property(m, property, number(lines.token(v0)));
        } else if (lines.is(0, "TensorValue") && !scalar) {
            // Nine values row by row: k = 5 is row 1, column 2.
            for (int k = 0; k < 9; ++k)
                set_property(m, property, number(lines.token(v0 + static_cast<std::size_t>(k))),
                             k / 3, k % 3);
        } else if (lines.is(0, "PermnantMagnetMu")) {
            // A zero, which unparsable text also gives, leaves the permeability as it was.
            const double mu = number(lines.token(v0));
            if (mu != 0.0)
                m.set_permeability(mu);
        } else if (lines.is(0, "PermnantMagnetBr")) {
            for (int k = 0; k < 3; ++k)
                m.set_perm_mag(number(lines.token(v0 + static_cast<std::size_t>(k))), k);
        } else if (lines.is(0, "XColumn") || lines.is(0, "YColumn")) {
            // A repeated column replaces the earlier one. Its continuation lines carry no key, so
            // they are read from token 0.
            std::vector<double>& column = lines.is(0, "XColumn") ? h : b;
            column.clear();
            read_column(lines, v0, column);
            while (lines.continues() && lines.next())
                read_column(lines, 0, column);
            last = &column;
        }
    }
    // The column read last sets the number of points. 12 H values followed by 10 B values give 10
    // points; 10 followed by 12 give no table at all, since H is too short. Fewer than 3 points
    // give none either.
    const int points = last ? static_cast<int>(last->size()) : 0;
    if (points < 3 || h.size() < static_cast<std::size_t>(points) ||
        b.size() < static_cast<std::size_t>(points))
        return;
    m.BH_table_allocate(points);
    for (int k = 0; k < points; ++k) {
        m.H_set_value(k, h[static_cast<std::size_t>(k)]);
        m.B_set_value(k, b[static_cast<std::size_t>(k)]);
    }
}

// "GeometryData = id , id , ... \" pairs: the domains that get m.
void read_geometry_data(LegacyLines& lines, const fem2d_DomainList& domains, fem_Material* m,
                        std::vector<std::pair<fem2d_Domain*, fem_Material*>>& links)
{
    // The pairs start after the key and its separator.
    std::size_t offset = lines.text().find(lines.token(0)) + lines.token(0).size();
    // The second search starts behind the key, so the offset ends up just after the separator,
    // where the first id begins.
    offset = lines.text().find(lines.token(1), offset) + lines.token(1).size();
    int dm_id = 0;
    for (;;) {
        const char* p = lines.text().c_str() + offset;
        for (;;) {
            char following[kTokenLimit + 1];
            int used = 0;
            // An id counts only together with the token behind it, a comma or the closing
            // backslash: "3 , 5 \" links 3 and 5. %n does not add to the items returned, and used
            // is read only after both have matched.
            const int items = std::sscanf(p, "%d %63s%n", &dm_id, following, &used);
            std::printf(" items=%d, dm_id=%d\n", items, dm_id);
            if (items != 2)
                break;
            // The domains are only noted here, not changed. An id that no domain has is passed
            // over.
            for (fem2d_Domain* d = domains.head; d; d = d->next)
                if (d->id == dm_id)
                    links.emplace_back(d, m);
            p += used;
        }
        if (!lines.continues() || !lines.next())
            return;
        // A continuation line has no key, so its ids start at the beginning.
        offset = 0;
    }
}

// Releases the contents through delete_mat_list before the list object goes. It serves both the
// new list when reading fails and the old one when it is replaced.
struct ListDeleter {
    void operator()(fem_MaterialList* list) const
    {
        list->delete_mat_list();
        delete list;
    }
};
using OwnedList = std::unique_ptr<fem_MaterialList, ListDeleter>;

// Keeps head, tail and count in step, so the materials stay in file order.
void append(fem_MaterialList& list, fem_Material* m)
{
    if (list.tail)
        list.tail->next = m;
    else
        list.head = m;
    list.tail = m;
    ++list.count;
}

void print_materials(const fem_MaterialList& list)
{
    for (fem_Material* m = list.head; m; m = m->next)
        std::printf("  %d %10s %s %e %s %e %s %e\n", m->id, m->name ? m->name : "", "eps_r",
                    m->get_material("EPSILON") / kEps0, "mu_r", m->get_material("MU") / kMu0,
                    "sigma", m->get_material("SIGMA"));
}

} // namespace

void fem2d_FieldCircuit::read_tarn_material(std::FILE* file)
{
    if (!file)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "legacy material file: no file to read");
    // Owns the new materials until the end: an exception from a bad line frees them and leaves the
    // problem's list and the domains as they were.
    OwnedList list(new fem_MaterialList);
    std::vector<std::pair<fem2d_Domain*, fem_Material*>> links;
    LegacyLines lines(file);
    while (lines.next()) {
        // Lines outside a "DomainMaterial" block are skipped. The end of the file closes the
        // module just as its "[ED]" line does.
        if (lines.is(0, "[ED]") && lines.is(1, "MaterialModule"))
            break;
        if (!(lines.is(0, "[BG]") && lines.is(1, "DomainMaterial")))
            continue;
        auto* m = new fem_Material(2);
        // Appended before its lines are read, so the list already owns it if one of them throws.
        append(*list, m);
        // A nested "[BG]" block consumes its own "[ED]" line, so only the one named
        // "DomainMaterial" ends the material.
        while (lines.next()) {
            if (lines.is(0, "Name"))
                m->set_name(lines.token(LegacyLines::kFirstValue).c_str());
            else if (lines.is(0, "ID"))
                m->id = std::atoi(lines.token(LegacyLines::kFirstValue).c_str());
            else if (lines.is(0, "GeometryData"))
                read_geometry_data(lines, *fem2d_mesh->domains, m, links);
            else if (lines.is(0, "[BG]"))
                read_property_block(lines, *m);
            else if (lines.is(0, "[ED]") && lines.is(1, "DomainMaterial"))
                break;
        }
    }
    fem_MaterialList* old = fem2d_sys->material_list;
    // Applied in file order: a domain named under two materials ends up with the later one.
    for (const auto& [domain, material] : links)
        domain->set_material(material);
    // The new links must be in place before this sweep, which clears just those domains still
    // pointing into the old list; the list is freed only afterwards. A shared list is left alone,
    // and so are the domains that use it.
    if (old && !fem2d_sys->shares_model) {
        // Domains that the file did not name lose a material about to be freed.
        for (fem2d_Domain* d = fem2d_mesh->domains->head; d; d = d->next)
            for (const fem_Material* m = old->head; m; m = m->next)
                if (d->material == m)
                    d->set_material(nullptr);
        ListDeleter()(old);
    }
    // Ownership passes from the local handle to the problem.
    fem2d_sys->material_list = list.release();
    print_materials(*fem2d_sys->material_list);
}
