// Modules of the older text project format: materials, solver set-up and
// data tables. Each reader takes an open file and reads up to its module's
// end line (or the end of the file). Values go into arrays of a fixed room
// (100 B-H points, "NumPoints" table entries); values beyond the room are
// ignored, never written past it.
#include "fem2d_Parser.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"

#include "fem2d_Domain.h"
#include "fem2d_DomainList.h"
#include "fem_Material.h"
#include "fem_MaterialList.h"
#include "fem_Table.h"
#include "fem_TableList.h"

#include "detail/text_lines.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kLegacyLineChars = 1023; // a 1024-byte line buffer less the terminator
constexpr std::size_t kCurveRoom = 100;        // values of a B-H column
constexpr int kMaxTablePoints = 10'000'000;    // points of a time or data table (80 MB of doubles)
constexpr double kEps0 = 8.8541878176e-12;     // F/m, as Corvex stores permittivity
constexpr double kMu0 = 1.2566370614359e-6;    // H/m, as Corvex stores permeability

// One line of a legacy module split into words.
struct Line {
    std::vector<std::string> words;
    bool continues = false; // holds a backslash: its list goes on on the next line

    bool starts(std::size_t i, const char* key) const
    {
        return i < words.size() && words[i].compare(0, std::string_view(key).size(), key) == 0;
    }
    bool is(const char* tag, const char* name) const { return starts(0, tag) && starts(1, name); }
};

class ModuleReader {
public:
    explicit ModuleReader(FILE* file) : file_(file) {}

    bool next(Line& line)
    {
        line = Line();
        std::string text;
        int c = 0;
        bool any = false;
        while (file_ && (c = std::fgetc(file_)) != EOF) {
            any = true;
            if (c == '\n')
                break;
            text.push_back(static_cast<char>(c));
        }
        if (!any)
            return false;
        ++number_;
        if (text.size() > kLegacyLineChars)
            planix_detail::parse_fail(
                planix_detail::kLineTooLongCode,
                "line %d of the project module holds %zu characters, more than %zu", number_,
                text.size(), kLegacyLineChars);
        line.continues = text.find('\\') != std::string::npos;
        planix_detail::Words words(text, number_);
        std::string_view w;
        while (words.next(w))
            if (w != "\\")
                line.words.emplace_back(w);
        return true;
    }

    // Numbers after the key and the separator word, continued over backslash
    // lines, at most room of them; single precision as the format keeps them.
    std::vector<double> numbers(Line line, std::size_t room)
    {
        std::vector<double> values;
        std::size_t from = 2;
        for (;;) {
            for (std::size_t i = from; i < line.words.size(); ++i) {
                double v = 0.0;
                if (!planix_detail::leading_number(line.words[i], v))
                    return values;
                if (values.size() < room)
                    values.push_back(static_cast<float>(v));
            }
            if (!line.continues || !next(line))
                return values;
            from = 0;
        }
    }

private:
    FILE* file_;
    int number_ = 0;
};

const std::string& value_of(const Line& line)
{
    static const std::string kNone;
    return line.words.size() > 2 ? line.words[2] : kNone;
}

double number_of(const Line& line)
{
    double v = 0.0;
    planix_detail::leading_number(value_of(line), v);
    return v;
}

int integer_of(const Line& line)
{
    int v = 0;
    planix_detail::leading_integer(value_of(line), v);
    return v;
}

void read_property_block(ModuleReader& in, fem_Material& m, const std::string& name)
{
    bool isotropic = true;
    Line line;
    while (in.next(line) && !line.starts(0, "[ED]")) {
        if (line.starts(0, "Isotropic") && value_of(line) == "false")
            isotropic = false;
        const auto set = [&](double v, int i, int j) {
            if (name == "Permeability")
                i < 0 ? m.set_permeability(v) : m.set_permeability(v, i, j);
            else if (name == "Conductivity")
                i < 0 ? m.set_conduc(v) : m.set_conduc(v, i, j);
            else
                i < 0 ? m.set_permit(v) : m.set_permit(v, i, j);
        };
        if (line.starts(0, "ScalarValue") && isotropic)
            set(number_of(line), -1, -1);
        if (line.starts(0, "TensorValue") && !isotropic) {
            const std::vector<double> t = in.numbers(line, 9);
            for (std::size_t k = 0; k < t.size(); ++k)
                set(t[k], static_cast<int>(k / 3), static_cast<int>(k % 3));
        }
    }
}

void read_magnet_block(ModuleReader& in, fem_Material& m)
{
    Line line;
    while (in.next(line) && !line.starts(0, "[ED]")) {
        if (line.starts(0, "PermnantMagnetMu") && number_of(line) != 0.0)
            m.set_permeability(number_of(line));
        if (line.starts(0, "PermnantMagnetBr")) {
            const std::vector<double> br = in.numbers(line, 3);
            for (std::size_t k = 0; k < br.size(); ++k)
                m.set_perm_mag(br[k], static_cast<int>(k));
        }
    }
}

void read_bh_block(ModuleReader& in, fem_Material& m)
{
    std::vector<double> h, b;
    std::size_t last = 0;
    Line line;
    while (in.next(line) && !line.starts(0, "[ED]")) {
        if (line.starts(0, "XColumn")) {
            h = in.numbers(line, kCurveRoom);
            last = h.size();
        } else if (line.starts(0, "YColumn")) {
            b = in.numbers(line, kCurveRoom);
            last = b.size();
        }
    }
    if (last < 3 || h.size() < last || b.size() < last)
        return;
    m.BH_table_allocate(static_cast<int>(last));
    for (std::size_t k = 0; k < last; ++k) {
        m.H_set_value(static_cast<int>(k), h[k]);
        m.B_set_value(static_cast<int>(k), b[k]);
    }
}

void bind_domains(const Fem2d_Mesh* mesh, int id, fem_Material* m)
{
    if (mesh && mesh->domains)
        for (fem2d_Domain* d = mesh->domains->head; d; d = d->next)
            if (d->id == id)
                d->set_material(m);
}

void read_geometry_data(ModuleReader& in, Line line, const Fem2d_Mesh* mesh, fem_Material* m)
{
    std::size_t from = 2;
    for (;;) {
        std::size_t i = from;
        for (; i + 1 < line.words.size(); i += 2) {
            int id = 0;
            if (!planix_detail::leading_integer(line.words[i], id))
                break;
            std::printf(" items=%d, dm_id=%d\n", 2, id);
            bind_domains(mesh, id, m);
        }
        if (!line.continues || !in.next(line))
            return;
        from = 0;
    }
}

} // namespace

void fem2d_Parser::read_tarn_material(FILE* file)
{
    if (!system)
        return;
    auto* list = new fem_MaterialList();
    if (system->material_list && !system->shares_model) {
        system->material_list->delete_mat_list();
        delete system->material_list;
    }
    system->material_list = list;
    ModuleReader in(file);
    Line line;
    while (in.next(line) && !line.is("[ED]", "MaterialModule")) {
        if (!line.is("[BG]", "DomainMaterial"))
            continue;
        auto* m = new fem_Material(2);
        m->next = nullptr;
        (list->tail ? list->tail->next : list->head) = m;
        list->tail = m;
        ++list->count;
        while (in.next(line) && !line.is("[ED]", "DomainMaterial")) {
            if (line.starts(0, "[BG]") && line.words.size() > 1) {
                const std::string& block = line.words[1];
                if (block == "Permeability" || block == "Conductivity" || block == "Permittivity")
                    read_property_block(in, *m, block);
                else if (block == "PermanentMagnet")
                    read_magnet_block(in, *m);
                else if (block == "BHCurve")
                    read_bh_block(in, *m);
            } else if (line.starts(0, "Name")) {
                m->set_name(value_of(line).c_str());
            } else if (line.starts(0, "ID")) {
                m->id = integer_of(line);
            } else if (line.starts(0, "GeometryData")) {
                read_geometry_data(in, line, mesh, m);
            }
        }
    }
    for (fem_Material* m = list->head; m; m = m->next)
        std::printf("  %d %10s %s %e %s %e %s %e\n", m->id, m->get_name() ? m->get_name() : "",
                    "eps_r", m->get_material("EPSILON") / kEps0, "mu_r",
                    m->get_material("MU") / kMu0, "sigma", m->get_material("SIGMA"));
}

void fem2d_Parser::read_tarn_solver_setup(FILE* file)
{
    if (!system)
        return;
    system->formulation = -1;
    ModuleReader in(file);
    Line line;
    bool inside = false;
    while (in.next(line) && !line.is("[ED]", "SolverModule")) {
        if (line.is("[BG]", "SolverSetup")) {
            inside = true;
            continue;
        }
        if (line.is("[ED]", "SolverSetup"))
            inside = false;
        if (!inside)
            continue;
        if (line.words.size() > 1 && line.words[0] == "[BG]" && line.words[1] == "TimeStepsBlock" &&
            system->sys_flags[0]) {
            int n = 0;
            while (in.next(line) && !line.starts(0, "[ED]")) {
                if (line.starts(0, "NumPoints")) {
                    n = std::clamp(integer_of(line), 0, kMaxTablePoints);
                    system->time_table_size = n;
                    system->time_table_steps.assign(static_cast<std::size_t>(n), 0);
                    delete[] system->time_points;
                    system->time_points = new double[static_cast<std::size_t>(n)]();
                } else if (line.starts(0, "XColumn")) {
                    std::size_t k = 0;
                    for (std::size_t i = 3;
                         i < line.words.size() && k < system->time_table_steps.size(); i += 2)
                        planix_detail::leading_integer(line.words[i],
                                                       system->time_table_steps[k++]);
                } else if (line.starts(0, "YColumn") && system->time_points) {
                    // Values are the second word of each pair after the key and separator.
                    std::size_t k = 0;
                    for (std::size_t i = 3;
                         i < line.words.size() && k < static_cast<std::size_t>(n); i += 2)
                        planix_detail::leading_number(line.words[i], system->time_points[k++]);
                }
            }
            continue;
        }
        if (line.starts(0, "TransientSwitch") && value_of(line) == "true")
            system->sys_flags[0] = true;
        else if (line.starts(0, "Frequency"))
            system->frequency = number_of(line);
        else if (line.starts(0, "SolverType") && value_of(line) == "Direct")
            system->use_direct_solver = true;
        else if (line.starts(0, "PrimalFormulation") && value_of(line) == "true")
            system->formulation = (system->formulation == 1 || system->formulation == 2) ? 2 : 0;
        else if (line.starts(0, "DualFormulation") && value_of(line) == "true")
            system->formulation = (system->formulation == 0 || system->formulation == 2) ? 2 : 1;
    }
}

void fem2d_Parser::read_tarn_table(FILE* file)
{
    if (!system)
        return;
    auto* list = new fem_TableList();
    delete system->table_list;
    system->table_list = list;
    ModuleReader in(file);
    Line line;
    while (in.next(line) && !line.is("[ED]", "DataTableModule")) {
        if (!(line.starts(0, "[BG]") && line.starts(1, "DataTable")))
            continue;
        std::string name;
        int n = 0;
        std::vector<double> x, y;
        while (in.next(line) && !line.starts(0, "[ED]")) {
            if (line.starts(0, "Name"))
                name = value_of(line);
            else if (line.starts(0, "NumPoints"))
                n = std::clamp(integer_of(line), 0, kMaxTablePoints);
            else if (line.starts(0, "XColumn"))
                x = in.numbers(line, static_cast<std::size_t>(n));
            else if (line.starts(0, "YColumn"))
                y = in.numbers(line, static_cast<std::size_t>(n));
        }
        if (n <= 0)
            continue;
        auto* t = new fem_Table();
        list->tables.push_back(t);
        list->count = static_cast<int>(list->tables.size());
        t->set_name(name.c_str());
        t->ftable_allocate(n);
        for (int k = 0; k < n; ++k) {
            t->x_set_value(k,
                           k < static_cast<int>(x.size()) ? x[static_cast<std::size_t>(k)] : 0.0);
            t->y_set_value(k,
                           k < static_cast<int>(y.size()) ? y[static_cast<std::size_t>(k)] : 0.0);
        }
    }
    for (fem_Table* t : list->tables)
        if (t)
            std::printf("  %10s, nitem=%d\n", t->name() ? t->name() : "", t->n_item());
}
