// The blocks of the field-circuit coupling against dense products of the
// same small systems, and the legacy material file: its keywords, its
// bounds and its refusals, each naming the line.
#include "temp_folder.h"

#include "Fem3d_Mesh.h"
#include "Fem3d_Sys.h"
#include "Fem_Matrix.h"
#include "fem3d_Domain.h"
#include "fem3d_DomainList.h"
#include "fem3d_FieldCircuit.h"
#include "fem_Material.h"
#include "fem_MaterialList.h"
#include "yException3D.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Dense = std::vector<std::vector<double>>;

// The symmetric 3 x 3 matrix [[4, 1, 0], [1, 5, 2], [0, 2, 6]] in CSR
// (strict upper triangle in the rows, diagonal apart), rhs (1, 2, 3).
struct Csr3 {
    Fem_Matrix m;
    Csr3()
    {
        m.initiation(3, 2);
        const int starts[4] = {0, 1, 2, 2};
        std::copy(starts, starts + 4, m.row_start);
        m.col_index[0] = 1;
        m.col_index[1] = 2;
        m.terms[0] = 1.0;
        m.terms[1] = 2.0;
        const double d[3] = {4.0, 5.0, 6.0};
        for (int i = 0; i < 3; ++i) {
            m.diagonal[i] = d[i];
            m.rhs[i] = i + 1.0;
        }
    }
    ~Csr3() { m.matrix_clear(); }
};

struct Coo {
    Fem_Matrix m;
    explicit Coo(int n, int nnz) { m.initiation_COO(n, nnz); }
    ~Coo() { m.matrix_clear(); }
    Dense dense(int count) const
    {
        Dense a(static_cast<std::size_t>(m.dim),
                std::vector<double>(static_cast<std::size_t>(m.dim), 0.0));
        for (int k = 0; k < count; ++k)
            a[static_cast<std::size_t>(m.row_index[k])][static_cast<std::size_t>(m.col_index[k])] +=
                m.terms[k];
        return a;
    }
};

void expect_dense(const Dense& got, const Dense& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        for (std::size_t j = 0; j < want.size(); ++j)
            EXPECT_NEAR(got[i][j], want[i][j], 1e-14) << i << ", " << j;
}

// The full form gives each stored entry, its mirror, then the diagonal
// (2 * 2 + 3 entries); the second keeps the last circuit row's diagonal
// aside; a 1 x 1 matrix is its diagonal, or nothing with one circuit row.
TEST(FieldCircuitBlocks, CsrToCoordinateForms)
{
    Csr3 a;
    fem3d_FieldCircuit fc;
    {
        Coo c(3, 7);
        int count = 0;
        fc.matrix_CSR_to_COO(3, &count, &a.m, &c.m);
        EXPECT_EQ(count, 7);
        const int rows[7] = {0, 1, 0, 1, 2, 1, 2}, cols[7] = {1, 0, 0, 2, 1, 1, 2};
        for (int k = 0; k < 7; ++k) {
            EXPECT_EQ(c.m.row_index[k], rows[k]) << k;
            EXPECT_EQ(c.m.col_index[k], cols[k]) << k;
        }
        expect_dense(c.dense(7), {{4, 1, 0}, {1, 5, 2}, {0, 2, 6}});
        EXPECT_EQ(c.m.rhs[2], 3.0);
    }
    {
        double kept[1] = {0.0};
        fc.n_circuit_rows = 1;
        fc.val_diognal = kept;
        Coo c(3, 6);
        fc.matrix_CSR_to_COO(3, &a.m, &c.m);
        expect_dense(c.dense(6), {{4, 1, 0}, {1, 5, 2}, {0, 2, 0}});
        EXPECT_EQ(kept[0], 6.0);
        Fem_Matrix one;
        one.initiation(1, 0);
        one.diagonal[0] = 9.0;
        Coo c1(1, 1);
        fc.matrix_CSR_to_COO(1, &one, &c1.m);
        EXPECT_EQ(kept[0], 9.0);
        fc.n_circuit_rows = 0;
        int count = -1;
        fc.matrix_CSR_to_COO(1, &count, &one, &c1.m);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(c1.m.terms[0], 9.0);
        one.matrix_clear();
        fc.val_diognal = nullptr;
    }
}

// Two field unknowns and three circuits: M = [F, -P^T; 0, Ra], S = [aF,
// -aP^T; P/b, Lb/b + aRa], T = [0, 0; P, Lb], against the dense blocks; a
// coupling of 1e-15 or less stores nothing and the counts shrink.
TEST(FieldCircuitBlocks, CoupledAssemblyIsTheBlockSystem)
{
    const double a = 0.5, b = 1e-3;
    double p_rows[3][2] = {{1.0, 0.0}, {0.0, -2.0}, {3.0, 1e-15}};
    double ra_rows[3][3] = {{0.1, 9, 9}, {9, 0.2, 9}, {9, 9, 0.3}};
    double lb_rows[3][3] = {{1e-3, 9, 9}, {9, 2e-3, 9}, {9, 9, 3e-3}};
    double* P[3] = {p_rows[0], p_rows[1], p_rows[2]};
    double* Ra[3] = {ra_rows[0], ra_rows[1], ra_rows[2]};
    double* Lb[3] = {lb_rows[0], lb_rows[1], lb_rows[2]};
    Coo field(2, 3);
    const int fr[3] = {0, 0, 1}, fcol[3] = {0, 1, 1};
    const double fv[3] = {2.0, -1.0, 3.0};
    for (int k = 0; k < 3; ++k) {
        field.m.row_index[k] = fr[k];
        field.m.col_index[k] = fcol[k];
        field.m.terms[k] = fv[k];
    }
    Coo T(5, 16), M(5, 16), S(5, 16);
    fem3d_FieldCircuit fc;
    int nt = 0, nm = 0, ns = 0;
    fc.COO_matrix_assembling(2, 5, 3, &nt, &nm, &ns, a, b, &field.m, P, Ra, Lb, &T.m, &M.m, &S.m);
    EXPECT_EQ(nt, 3 + 3);     // three couplings, three diagonals
    EXPECT_EQ(nm, 3 + 3 + 3); // F, -P^T, Ra
    EXPECT_EQ(ns, 3 + 3 + 3 + 3);
    Dense m(5, std::vector<double>(5, 0.0)), s = m, t = m;
    for (int k = 0; k < 3; ++k) {
        m[fr[k]][fcol[k]] += fv[k];
        s[fr[k]][fcol[k]] += a * fv[k];
    }
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 2; ++j) {
            const double pk = std::fabs(p_rows[k][j]) > 1e-15 ? p_rows[k][j] : 0.0;
            m[j][2 + k] = -pk;
            s[j][2 + k] = -a * pk;
            s[2 + k][j] = pk / b;
            t[2 + k][j] = pk;
        }
        m[2 + k][2 + k] = ra_rows[k][k];
        s[2 + k][2 + k] = lb_rows[k][k] / b + a * ra_rows[k][k];
        t[2 + k][2 + k] = lb_rows[k][k];
    }
    expect_dense(M.dense(nm), m);
    expect_dense(S.dense(ns), s);
    expect_dense(T.dense(nt), t);
    // The Newton-loop form writes the same coupling and circuit blocks.
    Coo T2(5, 16), S2(5, 16);
    fc.COO_matrix_assembling_for_NRloop(2, 5, 0, &nt, &ns, a, b, P, Ra, Lb, &T2.m, &S2.m);
    EXPECT_EQ(ns, 9);
    for (int k = 0; k < 3; ++k)
        s[fr[k]][fcol[k]] -= a * fv[k];
    expect_dense(S2.dense(ns), s);
    expect_dense(T2.dense(nt), t);
    // A target too small is refused instead of written past.
    Coo small(5, 4);
    try {
        fc.COO_matrix_assembling(2, 5, 3, &nt, &nm, &ns, a, b, &field.m, P, Ra, Lb, &small.m, &M.m,
                                 &S.m);
        ADD_FAILURE() << "no exception";
    } catch (const yException3D& e) {
        EXPECT_NE(e.message.find("matrix T holds 4 entries"), std::string::npos) << e.message;
    }
}

// The direct-current form changes only the circuit rows' diagonals: the
// kept value + R in M, L / dt + R + the kept value (a = 1) in S, L in T.
TEST(FieldCircuitBlocks, DirectCurrentFormAndDump)
{
    Csr3 a;
    fem3d_FieldCircuit fc;
    double kept[2] = {0.0, 0.0};
    fc.n_circuit_rows = 2;
    fc.val_diognal = kept;
    Coo C(3, 5);
    fc.matrix_CSR_to_COO(3, &a.m, &C.m);
    double r_rows[2][2] = {{0.99971638, 0.0}, {0.0, 0.99971638}},
           l_rows[2][2] = {{1.0, 0.0}, {0.0, 1.0}};
    double* R[2] = {r_rows[0], r_rows[1]};
    double* L[2] = {l_rows[0], l_rows[1]};
    Coo T(3, 2), M(3, 7), S(3, 7);
    int nt = 0, nm = 0, ns = 0;
    testing::internal::CaptureStdout();
    fc.COO_matrix_assembling_for_3d_dc(3, 3, 5, &nt, &nm, &ns, 1.0, 1e-3, &C.m, nullptr, R, L, &T.m,
                                       &M.m, &S.m);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("row=2, val_diognal[] = 6.000000e+00 \n"), std::string::npos) << printed;
    EXPECT_EQ(nt, 2);
    EXPECT_EQ(nm, 7);
    EXPECT_EQ(ns, 7);
    expect_dense(M.dense(nm), {{4, 1, 0}, {1, 5 + 0.99971638, 2}, {0, 2, 6 + 0.99971638}});
    expect_dense(S.dense(ns),
                 {{4, 1, 0}, {1, 1e3 + 0.99971638 + 5, 2}, {0, 2, 1e3 + 0.99971638 + 6}});
    expect_dense(T.dense(nt), {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}});

    ombrelix_test::TempFolder folder;
    const std::string path = (folder.path() / "matrix_T.dat").string();
    fc.Matrix_COO_write_to_file(path.c_str(), nt, &T.m);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "2     2    1.000000e+00\n3     3    1.000000e+00\n");
    testing::internal::CaptureStdout();
    fc.Matrix_COO_write_to_file("/nonexistent/matrix_M.dat", nm, &M.m);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "can not open /nonexistent/matrix_M.dat!\n");
    fc.val_diognal = nullptr;
}

// The copy without a row keeps the other rows in order; a row outside 0 to
// n_cuts is refused, naming it.
TEST(FieldCircuitBlocks, LinkMatrixWithoutARow)
{
    double rows[3][2] = {{1, 2}, {3, 4}, {5, 6}};
    double* link[3] = {rows[0], rows[1], rows[2]};
    fem3d_FieldCircuit fc;
    fc.link_matrix = link;
    fc.set_n_cuts(2);
    EXPECT_EQ(fc.num_cuts(), 2);
    EXPECT_EQ(fc.get_link_matrix(), link);
    double** m = fc.get_link_matrix(1);
    EXPECT_EQ(m[0][0], 1.0);
    EXPECT_EQ(m[0][1], 2.0);
    EXPECT_EQ(m[1][0], 5.0);
    EXPECT_EQ(m[1][1], 6.0);
    delete[] m[0];
    delete[] m;
    for (const int bad : {-1, 3}) {
        try {
            fc.get_link_matrix(bad);
            ADD_FAILURE() << bad;
        } catch (const yException3D& e) {
            EXPECT_NE(e.message.find("row " + std::to_string(bad) + " is outside 0 to 2"),
                      std::string::npos);
        }
    }
}

// ---- the legacy material file ---------------------------------------------

struct MaterialRun {
    Fem3d_Sys sys{0};
    Fem3d_Mesh mesh;
    std::vector<fem3d_Domain*> domains;
    std::string printed;

    MaterialRun()
    {
        mesh.domains = new fem3d_DomainList;
        for (int id : {1, 2, 3}) {
            auto* d = new fem3d_Domain;
            d->id = id;
            mesh.domains->add_domain(d);
            domains.push_back(d);
        }
    }
    ~MaterialRun()
    {
        if (sys.material_list) {
            sys.material_list->delete_mat_list();
            delete sys.material_list;
            sys.material_list = nullptr;
        }
    }

    void read(const std::string& text)
    {
        std::FILE* f = std::tmpfile();
        std::fputs(text.c_str(), f);
        std::rewind(f);
        fem3d_FieldCircuit fc;
        fc.fem3d_sys = &sys;
        fc.fem3d_mesh = &mesh;
        testing::internal::CaptureStdout();
        try {
            fc.read_tarn_material(f);
        } catch (...) {
            printed = testing::internal::GetCapturedStdout();
            std::fclose(f);
            throw;
        }
        printed = testing::internal::GetCapturedStdout();
        std::fclose(f);
    }
};

const char* const kModule = R"([BG] MaterialModule
[BG] DomainMaterial
Name = iron
ID = 7
GeometryData = 1 a \
 3 b
[BG] Permeability
Isotropic = true
ScalarValue = 1000
TensorValue = 1 2 3 4 5 6 7 8 9
[ED] Permeability
[BG] Conductivity
Isotropic = false
ScalarValue = 99
TensorValue = 1e6 0 0 0 2e6 0 0 0 3e6
[ED] Conductivity
[BG] BHCurve
XColumn = 0 100 \
 1000
YColumn = 0 1.0 1.5
[ED] BHCurve
[ED] Other
[ED] DomainMaterial
[BG] DomainMaterial
Name = magnet
ID = 8
GeometryData = 2 c
[BG] PermanentMagnet
PermnantMagnetMu = 1.05
PermnantMagnetBr = 0 0 1.2
[ED] PermanentMagnet
[BG] Permittivity
ScalarValue = 4
[ED] Permittivity
[ED] DomainMaterial
[ED] MaterialModule
)";

// The keywords: names, ids, domains over a continued line (an "[ED]" of
// another block keeps the material open), scalar and tensor properties
// ("Isotropic" other than "false" ignores "TensorValue"), a B-H table read
// over a continued line, a magnet, and the listing of every material.
TEST(LegacyMaterialFile, KeywordsFillTheMaterialsAndDomains)
{
    MaterialRun r;
    r.read(kModule);
    const fem_MaterialList* list = r.sys.material_list;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 2);
    fem_Material* iron = list->head;
    fem_Material* magnet = iron->next;
    ASSERT_NE(magnet, nullptr);
    EXPECT_EQ(list->tail, magnet);
    EXPECT_EQ(magnet->next, nullptr);
    EXPECT_STREQ(iron->get_name(), "iron");
    EXPECT_EQ(iron->id, 7);
    EXPECT_EQ(r.domains[0]->material, iron);
    EXPECT_EQ(r.domains[2]->material, iron);
    EXPECT_EQ(r.domains[1]->material, magnet);
    EXPECT_NEAR(iron->get_material("MU") / 1.2566370614359e-6, 1000.0, 1e-9);
    EXPECT_EQ(iron->sigma_tensor[1][1], 2e6);
    EXPECT_EQ(iron->mu_tensor[0][1], 0.0); // "TensorValue" of an isotropic block is ignored
    ASSERT_EQ(iron->bh_count, 3);
    EXPECT_EQ(iron->bh_h[2], 1000.0);
    EXPECT_EQ(iron->bh_b[2], 1.5f);
    EXPECT_NEAR(magnet->get_material("MU") / 1.2566370614359e-6, 1.05, 1e-12);
    EXPECT_EQ(magnet->perm_mag[2], 1.2);
    EXPECT_EQ(magnet->bh_count, 0);
    EXPECT_NE(r.printed.find(" items=1, dm_id=1\n items=1, dm_id=3\n"), std::string::npos)
        << r.printed;
    EXPECT_NE(r.printed.find("  7       iron eps_r "), std::string::npos) << r.printed;
    EXPECT_NE(r.printed.find("mu_r 1.000000e+03 sigma"), std::string::npos) << r.printed;
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    text.replace(text.find(from), from.size(), to);
    return text;
}

// The mended bounds and refusals, each naming its line; the list and the
// domains stay as they were after an error; a B-H table of two points
// leaves the material linear with a "Warning:" line.
TEST(LegacyMaterialFile, BoundsAndRefusalsNameTheLine)
{
    std::string long_column = "XColumn =";
    for (int i = 0; i < 101; ++i)
        long_column += " " + std::to_string(i);
    const struct {
        std::string text;
        const char* says;
    } cases[] = {
        {replaced(kModule, "XColumn = 0 100 \\", long_column + " \\"),
         "line 18 holds more than 100 values"},
        {replaced(kModule, "[ED] MaterialModule\n", ""),
         "the file ends at line 35 before \"[ED] MaterialModule\""},
        {replaced(kModule, "PermnantMagnetMu = 1.05", "PermnantMagnetMu = 0"),
         "line 29 gives a permanent magnet the permeability 0"},
        {replaced(kModule, "Name = iron", "Name = " + std::string(1100, 'x')),
         "line 3 is longer than 1023"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        MaterialRun r;
        try {
            r.read(c.text);
            ADD_FAILURE() << "no exception";
        } catch (const yException3D& e) {
            EXPECT_EQ(e.type, 10);
            EXPECT_NE(e.message.find(c.says), std::string::npos) << e.message;
        }
        EXPECT_EQ(r.sys.material_list, nullptr);
        EXPECT_EQ(r.domains[0]->material, nullptr);
    }
    MaterialRun r;
    r.read(replaced(replaced(kModule, "YColumn = 0 1.0 1.5", "YColumn = 0 1.0"),
                    "XColumn = 0 100 \\\n 1000", "XColumn = 0 100 1000"));
    EXPECT_EQ(r.sys.material_list->head->bh_count, 0);
    EXPECT_NE(r.printed.find("Warning: material iron: a B-H table of 2 points"), std::string::npos)
        << r.printed;
}

} // namespace
