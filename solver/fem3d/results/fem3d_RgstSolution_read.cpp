// Reading element field files back: the probes of the field, error and
// energy files, the scalar and vector loaders in their three step forms
// and the section flux-density report of machine models.
//
// A line is an element line when it holds an id and the field's values
// (four scalar tokens, or three then nine more vector tokens), a step line
// when it holds an integer and one token; headers and other lines are
// skipped. Tokens are at most 15 characters (the writer's "%e" has 13).
#include "fem3d_RgstSolution.h"

#include "Fem3d_Mesh.h"
#include "fem3d_Element.h"
#include "fem3d_ElementList.h"
#include "fem3d_Facet.h"
#include "fem3d_FacetList.h"
#include "fem3d_Point.h"
#include "yException3D.h"

#include "detail/error_codes.h"
#include "mesh/detail/id_rows.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

namespace vd = voluna::detail;

constexpr int kLineLength = 1024; // 1023 characters and the terminator
constexpr std::size_t kTokenLength = 15;
constexpr int kRotorSection = 129;
constexpr int kStatorSection = 124;

// kAllSteps puts each step into one set of arrays, so the last step in the file wins. kTwoSteps
// sorts steps by number, 1 and 2. kBracket sorts them by step value around a given x.
enum Form { kAllSteps = 0, kTwoSteps = 1, kBracket = 2 };

// Opens and closes the file just to learn whether it can be read; load_element_field opens it
// again by the same name.
bool probe(const std::string& name)
{
    FILE* f = std::fopen(name.c_str(), "r");
    if (f == nullptr)
        return false;
    std::fclose(f);
    return true;
}

// The integer and up to 12 numeric tokens of a line; false when it does
// not start with an integer.
struct ParsedLine {
    long id = 0;
    // Number of tokens converted into value; load_element_field tells step lines from element
    // lines by it.
    int count = 0;
    double value[12] = {};
};

// Returns true once the leading integer is accepted, even if a later token stops the scan, so the
// caller has to check count. max_tokens must not exceed the 12 places of value.
bool parse_line(const char* line, int max_tokens, ParsedLine& out)
{
    char* end = nullptr;
    out.id = std::strtol(line, &end, 10);
    // The integer must end at a space or at the line's end: "12 0.5" passes, while "12abc" and
    // "3.5 1" are rejected.
    if (end == line || (*end != '\0' && !std::isspace(static_cast<unsigned char>(*end))))
        return false;
    out.count = 0;
    const char* p = end;
    while (out.count < max_tokens) {
        while (*p && std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        if (*p == '\0')
            break;
        const char* start = p;
        while (*p && !std::isspace(static_cast<unsigned char>(*p)))
            ++p;
        const std::size_t length = static_cast<std::size_t>(p - start);
        char token[kTokenLength + 1];
        if (length > kTokenLength)
            return true; // an over-long token ends the line's tokens
        std::memcpy(token, start, length);
        token[length] = '\0';
        char* token_end = nullptr;
        const double v = std::strtod(token, &token_end);
        // A token that is numeric only in part, such as "1.5x", ends the scan and is not counted;
        // the values before it stay.
        if (token_end != token + length)
            return true;
        out.value[out.count++] = v;
    }
    return true;
}

// Closes the file on each way out of load_element_field, exceptions included. It holds a reference
// to the pointer so that it can null the member, which keeps the next load from closing the same
// file twice.
struct FileGuard {
    FILE*& f;
    ~FileGuard()
    {
        if (f)
            std::fclose(f);
        f = nullptr;
    }
};

} // namespace

// Sets file_name as well as testing the file. The loaders read whatever file_name holds, so one of
// these three probes picks the file for the load that follows.
bool fem3d_RgstSolution::open_field_file_to_read()
{
    field_file_name();
    return probe(file_name);
}

bool fem3d_RgstSolution::open_err_file_to_read()
{
    err_file_name();
    return probe(file_name);
}

bool fem3d_RgstSolution::open_energy_file_to_read()
{
    energy_file_name();
    return probe(file_name);
}

// Shared body of the six loaders. A step line sets the current step, and the element lines after
// it go to the arrays chosen by form. below_value and above_value are written for kBracket only
// and may be null otherwise.
void fem3d_RgstSolution::load_element_field(int components, int form, double** first,
                                            double** second, double x, double* below_value,
                                            double* above_value)
{
    if (read_file)
        std::fclose(read_file);
    read_file = std::fopen(file_name.c_str(), "r");
    if (read_file == nullptr)
        throw yException3D(vd::kRunFileType, vd::kRunFileCode,
                           "Unable to open the element field file %s", file_name.c_str());
    FileGuard guard{read_file};
    // Without a mesh the span is 0, so the first matching element line throws.
    const long span = mesh ? vd::element_id_span(*mesh) : 0;
    // Element lines ahead of any step line count as step 1 with value 0.
    int step = 1;
    double step_value = 0.0, first_value = 0.0, second_value = 0.0;
    bool found = false, in_found = false;
    char line[kLineLength];
    int line_number = 0;
    while (std::fgets(line, sizeof line, read_file)) {
        ++line_number;
        ParsedLine parsed;
        if (!parse_line(line, components == 4 ? 4 : 12, parsed))
            continue;
        if (parsed.count == 1) {
            // The step above x has been read in full, so the rest of the file is not needed.
            if (in_found)
                break;
            step = static_cast<int>(parsed.id);
            step_value = parsed.value[0];
            continue;
        }
        if (parsed.count != components)
            continue;
        // The id indexes the caller's arrays directly, so it is checked before any store, even on
        // lines whose step is then skipped.
        if (parsed.id < 0 || parsed.id >= span)
            throw yException3D(
                vd::kRunFileType, vd::kRunFileCode,
                "element field file %s, line %d: element %ld is outside the mesh's %ld elements",
                file_name.c_str(), line_number, parsed.id, span);
        double** target = nullptr;
        if (form == kAllSteps) {
            target = first;
        } else if (form == kTwoSteps) {
            target = step == 1 ? first : step == 2 ? second : nullptr;
        } else if (!found && step_value <= x) {
            // Each step at or below x overwrites the one before. With steps 0, 10, 20 and x = 12,
            // the arrays end up holding step 10, and step 20 goes to second. This relies on step
            // values rising through the file.
            target = first;
            first_value = step_value;
        } else if (!found || in_found) {
            target = second;
            second_value = step_value;
            found = in_found = true;
        }
        if (target == nullptr)
            continue;
        // A vector line holds x y z per corner; array 4 c + k takes
        // component c of corner k.
        for (int t = 0; t < components; ++t) {
            // For example t = 5 is z of corner 1 and goes to array 4 * 2 + 1 = 9.
            const int a = components == 4 ? t : 4 * (t % 3) + t / 3;
            // A null array skips that component, so a caller can load just some of them.
            if (target[a])
                target[a][parsed.id] = parsed.value[t];
        }
    }
    if (form == kBracket) {
        if (!found)
            second_value = first_value;
        // With no step above x the second arrays stay untouched, and the upper value becomes the
        // lower plus 1, so the difference of the two is not zero.
        if (second_value == first_value)
            second_value = first_value + 1.0;
        *below_value = first_value;
        *above_value = second_value;
    }
}

void fem3d_RgstSolution::load_scalar_field(double* values[4])
{
    load_element_field(4, kAllSteps, values, nullptr, 0.0, nullptr, nullptr);
}

void fem3d_RgstSolution::load_scalar_field(double* step1[4], double* step2[4])
{
    load_element_field(4, kTwoSteps, step1, step2, 0.0, nullptr, nullptr);
}

void fem3d_RgstSolution::load_scalar_field(double* below[4], double* above[4], double x,
                                           double& below_value, double& above_value)
{
    load_element_field(4, kBracket, below, above, x, &below_value, &above_value);
}

void fem3d_RgstSolution::load_vector_field(double* values[12])
{
    load_element_field(12, kAllSteps, values, nullptr, 0.0, nullptr, nullptr);
}

void fem3d_RgstSolution::load_vector_field(double* step1[12], double* step2[12])
{
    load_element_field(12, kTwoSteps, step1, step2, 0.0, nullptr, nullptr);
}

void fem3d_RgstSolution::load_vector_field(double* below[12], double* above[12], double x,
                                           double& below_value, double& above_value)
{
    load_element_field(12, kBracket, below, above, x, &below_value, &above_value);
}

// Sums area times element flux density over the facets of each section, prints both vectors and
// their ratio, then calls free_arrays. The vector arrays must be filled before each call.
void fem3d_RgstSolution::get_section_b()
{
    if (mesh == nullptr || mesh->facets == nullptr || vector_x == nullptr || vector_y == nullptr ||
        vector_z == nullptr)
        throw yException3D(
            vd::kInputErrorType, vd::kMissingInputCode,
            "section flux density: no element flux densities (run a flux-density pass first)");
    double rotor[3] = {0.0, 0.0, 0.0}, stator[3] = {0.0, 0.0, 0.0};
    for (fem3d_Facet* f = mesh->facets->head; f; f = f->next) {
        if (f->ref != kRotorSection && f->ref != kStatorSection)
            continue;
        const double facet_y = (f->points[0]->y + f->points[1]->y + f->points[2]->y) / 3.0;
        const fem3d_Element* first = f->elem[0];
        double element_y = 0.0;
        for (int k = 0; first && k < 4; ++k)
            element_y += first->vertices[k]->y / 4.0;
        // A facet between two elements is counted once, from the side with the larger y: elem[0]
        // if its corner mean lies above the facet's, otherwise elem[1]. With the facet at y = 0
        // and elem[0] at -0.1, elem[1] is used.
        const fem3d_Element* side = first && element_y > facet_y ? first : f->elem[1];
        if (side == nullptr)
            continue;
        double* sum = f->ref == kRotorSection ? rotor : stator;
        const double area = f->area();
        // Components are summed with their signs, so opposite directions cancel before the
        // magnitude is taken.
        sum[0] += area * vector_x[side->id];
        sum[1] += area * vector_y[side->id];
        sum[2] += area * vector_z[side->id];
    }
    const double r = std::sqrt(rotor[0] * rotor[0] + rotor[1] * rotor[1] + rotor[2] * rotor[2]);
    const double s =
        std::sqrt(stator[0] * stator[0] + stator[1] * stator[1] + stator[2] * stator[2]);
    std::printf("rotor  section B: %f, %f, %f, magnitude: %e\n", rotor[0], rotor[1], rotor[2], r);
    std::printf("stator section B: %f, %f, %f, magnitude: %e\n", stator[0], stator[1], stator[2],
                s);
    std::printf("rotor B / stator B: %.3f\n", r / s);
    free_arrays();
}
