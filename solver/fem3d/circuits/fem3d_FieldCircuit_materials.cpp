// The material module of a legacy text project: "[BG] DomainMaterial" ...
// "[ED] DomainMaterial" blocks of keyword lines "Key skip values", keys
// matched by their leading characters, up to "[ED] MaterialModule". Lines
// hold at most 1023 characters and B-H columns 100 values; a longer line or
// column, a permanent magnet of permeability 0 and a file that ends inside
// the module are errors naming the line. The new list is built aside and
// installed when the whole module has been read.
#include "fem3d_FieldCircuit.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem_Material.h"
#include "fem_MaterialList.h"
#include "yException3D.h"

#include "detail/error_codes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace vd = voluna::detail;

// Counts text characters without the newline. next() adds 2 to it, so 1023 characters, the newline
// and the terminating null just fill the buffer of 1025.
constexpr int kLineLimit = 1023;
constexpr std::size_t kColumnLimit = 100;
constexpr int kMinimumCurve = 3;
constexpr double kEps0 = 8.8541878176e-12;
constexpr double kMu0 = 1.2566370614359e-6;
constexpr const char* kShortCurve =
    "Warning: material %s: a B-H table of %d points (at least 3) is left out, the "
    "material stays linear (line %d)\n";

using Tokens = std::vector<std::string>;

// Holds one current line, which all the readers below share. A nested reader returns while its
// last line is still current, so the caller's loop has to advance before it tests a line again.
class LegacyLines {
public:
    explicit LegacyLines(std::FILE* file) : file_(file) {}

    // The next line's tokens; false at the end of the file.
    bool next()
    {
        char buffer[kLineLimit + 2];
        if (!std::fgets(buffer, sizeof buffer, file_))
            return false;
        ++number_;
        std::size_t length = std::strlen(buffer);
        // A full line of 1023 characters and its newline passes. With 1024 characters fgets stops
        // without a newline at length 1024, which fails the test. A last line without a newline is
        // accepted up to 1023 characters.
        if (length > 0 && buffer[length - 1] == '\n')
            buffer[--length] = '\0';
        else if (length > kLineLimit)
            fail("is longer than 1023 characters");
        tokens_.clear();
        // The tokens are copied into strings because the buffer dies with this call. Taking '\r'
        // as a separator lets files with CRLF line ends read the same, and a blank line gives an
        // empty token list.
        for (char* t = std::strtok(buffer, " \t\r"); t; t = std::strtok(nullptr, " \t\r"))
            tokens_.emplace_back(t);
        return true;
    }
    // The next line, which must exist (the module is not closed otherwise).
    void need_next()
    {
        if (!next())
            throw yException3D(
                vd::kInputErrorType, vd::kBadInputCode,
                "legacy material file: the file ends at line %d before \"[ED] MaterialModule\"",
                number_);
    }
    // The reference is to the member that next() refills, so a reference kept across next() shows
    // the new line and not the old one.
    const Tokens& tokens() const { return tokens_; }
    int number() const { return number_; }
    bool continues() const
    {
        for (const std::string& t : tokens_)
            if (t.find('\\') != std::string::npos)
                return true;
        return false;
    }
    [[noreturn]] void fail(const char* what) const
    {
        throw yException3D(vd::kInputErrorType, vd::kBadInputCode,
                           "legacy material file: line %d %s", number_, what);
    }

private:
    std::FILE* file_;
    Tokens tokens_;
    int number_ = 0;
};

// A prefix test: a token "BHCurveData" matches the keyword "BHCurve", while a shorter "BH" does
// not. A missing token counts as no match, so blank lines need no check in the callers.
bool starts(const Tokens& t, std::size_t i, const char* keyword)
{
    return t.size() > i && t[i].compare(0, std::strlen(keyword), keyword) == 0;
}

bool pair_is(const Tokens& t, const char* first, const char* second)
{
    return starts(t, 0, first) && starts(t, 1, second);
}

// A missing token and text that is no number both read as 0, so a TensorValue line with fewer than
// nine values fills the rest with zeros.
double number(const Tokens& t, std::size_t i)
{
    return t.size() > i ? std::strtod(t[i].c_str(), nullptr) : 0.0;
}

// The values after the keyword and its skipped token, continued over the
// lines that hold a backslash; more than 100 is an error naming the line.
std::vector<double> column(LegacyLines& in)
{
    std::vector<double> v;
    std::size_t first = 2;
    for (;;) {
        for (std::size_t i = first; i < in.tokens().size(); ++i) {
            // The token that holds the continuation mark is skipped whole; it is not converted to
            // a number.
            if (in.tokens()[i].find('\\') != std::string::npos)
                continue;
            // Tested before the value is added, so the 100th value is accepted and the 101st is
            // the error.
            if (v.size() == kColumnLimit)
                in.fail("holds more than 100 values in its B-H column");
            // The value passes through float, so the column keeps single precision: 0.1 is stored
            // as about 0.1000000015.
            v.push_back(static_cast<float>(std::strtod(in.tokens()[i].c_str(), nullptr)));
        }
        if (!in.continues())
            return v;
        in.need_next();
        // A continuation line has no keyword and no skipped token, so its values start at token 0.
        first = 0;
    }
}

enum class Property { Permeability, Conductivity, Permittivity };

void set_value(fem_Material& m, Property p, double v)
{
    if (p == Property::Permeability)
        m.set_permeability(v);
    else if (p == Property::Conductivity)
        m.set_conduc(v);
    else
        m.set_permit(v);
}

void set_value(fem_Material& m, Property p, double v, int i, int j)
{
    if (p == Property::Permeability)
        m.set_permeability(v, i, j);
    else if (p == Property::Conductivity)
        m.set_conduc(v, i, j);
    else
        m.set_permit(v, i, j);
}

void read_property(LegacyLines& in, fem_Material& m, Property p)
{
    // Scalar unless an Isotropic line holds the exact word "false" as its third token. That line
    // has to come before the values, since a value line of the kind not selected is passed over.
    bool tensor = false;
    for (in.need_next(); !starts(in.tokens(), 0, "[ED]"); in.need_next()) {
        const Tokens& t = in.tokens();
        // The nine tensor values are stored row by row: k = 5 takes token 7 and goes to row 1,
        // column 2.
        if (starts(t, 0, "Isotropic"))
            tensor = t.size() > 2 && t[2] == "false";
        else if (starts(t, 0, "ScalarValue") && !tensor)
            set_value(m, p, number(t, 2));
        else if (starts(t, 0, "TensorValue") && tensor)
            for (int k = 0; k < 9; ++k)
                set_value(m, p, number(t, 2 + k), k / 3, k % 3);
    }
}

void read_magnet(LegacyLines& in, fem_Material& m)
{
    for (in.need_next(); !starts(in.tokens(), 0, "[ED]"); in.need_next()) {
        const Tokens& t = in.tokens();
        if (starts(t, 0, "PermnantMagnetMu")) {
            // A line without a value also reads as 0 here and raises the same error.
            const double mu = number(t, 2);
            if (mu == 0.0)
                in.fail("gives a permanent magnet the permeability 0");
            m.set_permeability(mu);
        } else if (starts(t, 0, "PermnantMagnetBr")) {
            for (int k = 0; k < 3; ++k)
                m.set_perm_mag(number(t, 2 + k), k);
        }
    }
}

void read_curve(LegacyLines& in, fem_Material& m)
{
    std::vector<double> h, b;
    // The column read last sets the count, and the other must be at least as long. X with 5 values
    // and then Y with 4 gives 4 points; X with 4 and then Y with 5 drops the table, as h is too
    // short.
    int points = 0;
    for (in.need_next(); !starts(in.tokens(), 0, "[ED]"); in.need_next()) {
        if (starts(in.tokens(), 0, "XColumn")) {
            h = column(in);
            points = static_cast<int>(h.size());
        } else if (starts(in.tokens(), 0, "YColumn")) {
            b = column(in);
            points = static_cast<int>(b.size());
        }
    }
    if (points < kMinimumCurve || h.size() < static_cast<std::size_t>(points) ||
        b.size() < static_cast<std::size_t>(points)) {
        // Dropping the table is no error: the material has no table allocated here and reading
        // goes on after the block. An absent name is printed as an empty string, since %s must not
        // get a null pointer.
        std::printf(kShortCurve, m.get_name() ? m.get_name() : "", points, in.number());
        return;
    }
    m.BH_table_allocate(points);
    for (int i = 0; i < points; ++i) {
        m.H_set_value(i, h[static_cast<std::size_t>(i)]);
        m.B_set_value(i, b[static_cast<std::size_t>(i)]);
    }
}

// A domain and the material it takes once the module has been read.
using Links = std::vector<std::pair<fem3d_Domain*, fem_Material*>>;

// Pairs of domain id and a token; every domain of that id takes m.
void read_geometry(LegacyLines& in, Fem3d_Mesh* mesh, fem_Material& m, Links& links)
{
    std::size_t first = 2;
    for (;;) {
        const Tokens& t = in.tokens();
        // Steps over pairs: in "GeometryData x 4 a 7 b" the ids are 4 and 7. Pairing starts afresh
        // on each line, so a pair cannot be split by a continuation.
        for (std::size_t i = first; i < t.size(); i += 2) {
            if (t[i].find('\\') != std::string::npos)
                break;
            const int id = std::atoi(t[i].c_str());
            // An id that no domain has prints items=0 and is not an error; a missing mesh gives
            // the same result.
            int items = 0;
            for (fem3d_Domain* d = mesh && mesh->domains ? mesh->domains->head : nullptr; d;
                 d = d->next)
                if (d->id == id) {
                    // Only noted here. The domain keeps its present material until the whole
                    // module has been read, so an error further on leaves the mesh unchanged.
                    links.emplace_back(d, &m);
                    ++items;
                }
            std::printf(" items=%d, dm_id=%d\n", items, id);
        }
        if (!in.continues())
            return;
        in.need_next();
        first = 0;
    }
}

void read_material(LegacyLines& in, Fem3d_Mesh* mesh, fem_Material& m, Links& links)
{
    // Each block reader consumes its own "[ED]" line, so this loop ends on the material's own
    // closing line. Lines with an unknown key are passed over.
    for (in.need_next(); !pair_is(in.tokens(), "[ED]", "DomainMaterial"); in.need_next()) {
        const Tokens& t = in.tokens();
        if (starts(t, 0, "Name") && t.size() > 2)
            m.set_name(t[2].c_str());
        else if (starts(t, 0, "ID"))
            m.id = static_cast<int>(number(t, 2));
        else if (starts(t, 0, "GeometryData"))
            read_geometry(in, mesh, m, links);
        else if (pair_is(t, "[BG]", "Permeability"))
            read_property(in, m, Property::Permeability);
        else if (pair_is(t, "[BG]", "PermanentMagnet"))
            read_magnet(in, m);
        else if (pair_is(t, "[BG]", "BHCurve"))
            read_curve(in, m);
        else if (pair_is(t, "[BG]", "Conductivity"))
            read_property(in, m, Property::Conductivity);
        else if (pair_is(t, "[BG]", "Permittivity"))
            read_property(in, m, Property::Permittivity);
    }
}

// Owns the new list and its materials during the read, so a thrown error frees what was read so
// far. Setting list to null hands the list over and leaves the destructor nothing to do.
struct ListOwner {
    fem_MaterialList* list = new fem_MaterialList;
    ~ListOwner()
    {
        if (list) {
            list->delete_mat_list();
            delete list;
        }
    }
};

// Domains that no GeometryData line names keep their earlier material, so a replaced list may
// still be in use. Each domain is compared with each material of the list.
bool referenced(const fem_MaterialList* list, const Fem3d_Mesh* mesh)
{
    for (const fem3d_Domain* d = mesh && mesh->domains ? mesh->domains->head : nullptr; d;
         d = d->next)
        for (const fem_Material* m = list->head; m; m = m->next)
            if (d->material == m)
                return true;
    return false;
}

} // namespace

void fem3d_FieldCircuit::read_tarn_material(std::FILE* input)
{
    LegacyLines in(input);
    ListOwner fresh;
    fem_MaterialList& list = *fresh.list;
    int count = 0;
    Links links;
    for (in.need_next(); !pair_is(in.tokens(), "[ED]", "MaterialModule"); in.need_next()) {
        if (!pair_is(in.tokens(), "[BG]", "DomainMaterial"))
            continue;
        // The material is linked into the list before its block is read, so that the list's owner
        // frees it if read_material throws.
        auto* m = new fem_Material(3);
        if (list.tail)
            list.tail->next = m;
        else
            list.head = m;
        list.tail = m;
        ++count;
        read_material(in, fem3d_mesh, *m, links);
    }
    list.count = count;
    // Applied in file order, so a domain listed under two materials ends with the later one.
    for (const auto& [domain, material] : links)
        domain->set_material(material);
    for (fem_Material* m = list.head; m; m = m->next)
        std::printf("  %d %10s %s %e %s %e %s %e\n", m->id, m->get_name() ? m->get_name() : "",
                    "eps_r", m->get_material("EPSILON") / kEps0, "mu_r",
                    m->get_material("MU") / kMu0, "sigma", m->get_material("SIGMA"));
    fem_MaterialList* old = fem3d_sys->material_list;
    fem3d_sys->material_list = fresh.list;
    fresh.list = nullptr;
    // The old list is freed only when no domain of the mesh points into it; otherwise it stays
    // allocated, so that those pointers remain valid.
    if (old && !referenced(old, fem3d_mesh)) {
        old->delete_mat_list();
        delete old;
    }
}
