// The coordinate-form routines every field-circuit solve shares: the mirror
// of the symmetric field block, the coupled matrices of the system
//   T dx/dt + M x = f(t),  A = theta M + T / dt,
// with x = (a, i), field rows K a - s G^T i = b and circuit rows
// d G a/dt + L di/dt + R i = V(t) (s the mesh's length unit, d the depth the
// circuits see), the source-voltage updates, the matrix dump and the voltage
// file. Every write goes through a sink that refuses to pass the capacity.
#include "fem2d_FieldCircuit.h"

#include "Fem2d_Mesh.h"
#include "Fem2d_Sys.h"
#include "Fem_Matrix.h"
#include "fem2d_CircuitList.h"
#include "fem_Circuit.h"
#include "yException2D.h"

#include "circuits/detail/field_circuit_data.h"
#include "detail/error_codes.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <string>

using planix_circuits::CooSink;

namespace {

constexpr int kUnsupportedType = 11;
constexpr int kUnsupportedCode = 16;
constexpr const char* kUnsupported = "Function not supported!";
constexpr int kDiodeCode = 28;
constexpr double kNewtonSkip = 1e-15; // coupling values the Newton-loop assembly leaves out

// The fixed three-phase source of the diode solves.
constexpr double kDiodeAmplitude = 380.0;         // V
constexpr double kDiodeOmega = 314.1592653589793; // rad/s (50 Hz)
// In radians: 0, 240 and 120 degrees, so the second circuit lags the first by a third of a period
// and the third leads it by as much.
constexpr double kDiodePhase[3] = {0.0, 4.1887902047863905, 2.0943951023931953};
constexpr double kDiodeThreshold = 0.7; // V
constexpr double kConducting = 1.0;     // ohm
constexpr double kBlocking = 10000.0;   // ohm

// Writes the n field entries only; the circuit entries behind them stay as the voltage updates
// left them. A null K, or one without a right-hand side, means zero field sources.
void copy_field_rhs(int n, const Fem_Matrix* K, Fem_Matrix* M)
{
    for (int q = 0; q < n; ++q)
        M->rhs[q] = K && K->rhs ? K->rhs[q] : 0.0;
}

} // namespace

// K stores each off-diagonal pair once and its diagonal apart, so the result holds two entries per
// stored term plus n: 3 unknowns with 2 stored terms give 2 * 2 + 3 = 7. A diagonal term among the
// row terms would enter twice on top of the diagonal.
void fem2d_FieldCircuit::matrix_CSR_to_COO(int n, int* count, Fem_Matrix* K, Fem_Matrix* Kc)
{
    CooSink sink(Kc, 0, "Kc");
    for (int i = 0; i < n; ++i) {
        for (int p = K->row_start[i]; p < K->row_start[i + 1]; ++p) {
            const int j = K->col_index[p];
            sink.add(i, j, K->terms[p]);
            sink.add(j, i, K->terms[p]);
        }
        sink.add(i, i, K->diagonal[i]);
    }
    for (int i = 0; i < n; ++i)
        Kc->rhs[i] = K->rhs[i];
    // The overload without a count passes null here.
    if (count)
        *count = sink.count();
}

void fem2d_FieldCircuit::matrix_CSR_to_COO(int n, Fem_Matrix* K, Fem_Matrix* Kc)
{
    matrix_CSR_to_COO(n, nullptr, K, Kc);
}

void fem2d_FieldCircuit::matrix_CSR_to_COO_nonlinear(int n, int* count, Fem_Matrix* K,
                                                     Fem_Matrix* Kc)
{
    matrix_CSR_to_COO(n, count, K, Kc);
}

// Unknowns 0..n-1 are the field, n..N-1 the circuits. The counts depend on the sizes alone: M gets
// nK + n m + m entries, T n m + m, A nK + 2 n m + m m. With n = 4, m = 2 and nK = 10 that is 20,
// 10 and 30, and the matrices must have room for them.
void fem2d_FieldCircuit::COO_matrix_assembling(int n, int N, int nK, int* nT, int* nM, int* nA,
                                               double theta, double dt, Fem_Matrix* Kc, double** G,
                                               double** R, double** L, Fem_Matrix* T, Fem_Matrix* M,
                                               Fem_Matrix* A)
{
    const int m = N - n;
    const double s = fem2d_mesh->unit;
    const double d = circuit_depth_;
    CooSink t(T, 0, "T"), mm(M, 0, "M"), a(A, 0, "A");
    for (int p = 0; p < nK; ++p) {
        mm.add(Kc->row_index[p], Kc->col_index[p], Kc->terms[p]);
        a.add(Kc->row_index[p], Kc->col_index[p], theta * Kc->terms[p]);
    }
    // The field rows have no T part, so in A they carry the factor theta but no 1 / dt term.
    for (int q = 0; q < n; ++q)
        for (int k = 0; k < m; ++k) {
            mm.add(q, n + k, -G[k][q] * s);
            a.add(q, n + k, -theta * G[k][q] * s);
        }
    // Only the diagonals of R and L are read, here and in T below.
    for (int k = 0; k < m; ++k) {
        mm.add(n + k, n + k, R[k][k]);
        a.add(n + k, n + k, L[k][k] / dt + theta * R[k][k]);
    }
    // Explicit zeros fill the circuit block of A, so its m m positions are present whatever the
    // circuit values are.
    for (int j = 0; j < m; ++j)
        for (int k = 0; k < m; ++k)
            if (k != j)
                a.add(n + j, n + k, 0.0);
    // The induced voltage d G a belongs to the time derivative: it goes into T undivided and into
    // A over dt, never into M.
    for (int k = 0; k < m; ++k)
        for (int q = 0; q < n; ++q) {
            t.add(n + k, q, d * G[k][q]);
            a.add(n + k, q, d * G[k][q] / dt);
        }
    for (int k = 0; k < m; ++k)
        t.add(n + k, n + k, L[k][k]);
    *nT = t.count();
    *nM = mm.count();
    *nA = a.count();
}

// Coupling and circuit entries only, written after the nJ field entries
// that the caller placed first; coupling values not above 1e-15 are left out.
void fem2d_FieldCircuit::COO_matrix_assembling_for_NRloop(int n, int N, int, int* nT, int* nA,
                                                          double theta, double dt, double** G,
                                                          double** R, double** L, Fem_Matrix* T,
                                                          Fem_Matrix* A)
{
    const int m = N - n;
    const double d = circuit_depth_;
    CooSink t(T, 0, "T"), a(A, 0, "A");
    // The threshold looks at the bare G value, before theta, d or dt scale it. The counts
    // therefore depend on the values here, unlike those of COO_matrix_assembling.
    for (int q = 0; q < n; ++q)
        for (int k = 0; k < m; ++k)
            if (std::fabs(G[k][q]) > kNewtonSkip)
                a.add(q, n + k, -theta * G[k][q]);
    for (int k = 0; k < m; ++k)
        a.add(n + k, n + k, L[k][k] / dt + theta * R[k][k]);
    // The same test as for the field rows, so A keeps (n + k, q) exactly when it keeps (q, n + k),
    // and T follows the same choice.
    for (int k = 0; k < m; ++k)
        for (int q = 0; q < n; ++q)
            if (std::fabs(G[k][q]) > kNewtonSkip) {
                t.add(n + k, q, d * G[k][q]);
                a.add(n + k, q, d * G[k][q] / dt);
            }
    for (int k = 0; k < m; ++k)
        t.add(n + k, n + k, L[k][k]);
    *nT = t.count();
    *nA = a.count();
}

// Every circuit takes part (the layout is general in m).
void fem2d_FieldCircuit::COO_Jaccobin_assembling(int n, int N, int nJ, int* count, Fem_Matrix* Jf,
                                                 double** G, double** R, Fem_Matrix* J)
{
    // The field entries are copied first, in the order of Jf, and the coupling and circuit entries
    // follow them.
    const int m = N - n;
    CooSink sink(J, 0, "J");
    for (int p = 0; p < nJ; ++p)
        sink.add(Jf->row_index[p], Jf->col_index[p], Jf->terms[p]);
    for (int q = 0; q < n; ++q)
        for (int k = 0; k < m; ++k)
            if (std::fabs(G[k][q]) > kNewtonSkip)
                sink.add(q, n + k, -G[k][q]);
    // The circuit rows get their resistance only; no term with dt, L or d enters J.
    for (int k = 0; k < m; ++k)
        sink.add(n + k, n + k, R[k][k]);
    *count = sink.count();
}

void fem2d_FieldCircuit::filed_circuit_rhs_update(double t, int n, int N, Fem_Matrix* K,
                                                  Fem_Matrix* M)
{
    if (write_voltage == 1 && voltage_file)
        std::fprintf(voltage_file, " %f ", t);
    int k = 0;
    // The walk stops at N even if the list is longer. If it is shorter, the remaining circuit
    // entries keep their old values, which is why the stepping loops clear the right-hand side
    // before each call.
    for (const fem_Circuit* c = fem2d_sys->circuit_list ? fem2d_sys->circuit_list->head : nullptr;
         c && n + k < N; c = c->next, ++k) {
        // Thrown in the middle of the walk: circuits earlier in the list have already had their
        // entries written.
        if (!c->is_phase()) {
            std::printf("%s\n", kUnsupported);
            throw yException2D(kUnsupportedType, kUnsupportedCode, "%s", kUnsupported);
        }
        const double phase = c->phase() * std::numbers::pi / 180.0;
        double v = 0.0;
        // At t = 0 the source counts as off: the voltage is 0 even for a phase of 90 degrees,
        // where the sine would give the full amplitude. Nothing but the time is then written to
        // the voltage file.
        if (t != 0.0) {
            v = c->vol_value() * std::sin(2.0 * std::numbers::pi * c->frequency() * t + phase);
            std::printf("voltage %d : %f \n", k, v);
            if (write_voltage == 1 && voltage_file)
                std::fprintf(voltage_file, "         %f           %f        ", v, phase);
        }
        M->rhs[n + k] = v;
    }
    if (write_voltage == 1 && voltage_file)
        std::fprintf(voltage_file, "\n ");
    copy_field_rhs(n, K, M);
}

// Besides the voltages this sets the diagonal of P, the circuits' resistances, so it has to run
// before the matrices of the step are assembled from them. At t = 0 the voltages are 0 and P stays
// untouched.
void fem2d_FieldCircuit::filed_circuit_rhs_res_update(double t, int n, int N, Fem_Matrix* K,
                                                      Fem_Matrix* M, double** P)
{
    const int m = N - n;
    // kDiodePhase has three entries; a fourth circuit would read past its end.
    if (m > 3)
        throw yException2D(
            kUnsupportedType, kDiodeCode,
            "field-circuit solver: the diode source has three phases, the problem %d circuits", m);
    // Each source voltage alone decides its switch. At t = 0.001 the angles are 18, 258 and 138
    // degrees, the voltages about 117, -372 and 254 V, so the resistances become 1, 10000 and 1
    // ohm.
    for (int k = 0; k < m; ++k) {
        double v = 0.0;
        if (t != 0.0) {
            v = kDiodeAmplitude * std::sin(kDiodeOmega * t + kDiodePhase[k]);
            // A NaN voltage compares false: it blocks.
            P[k][k] = v > kDiodeThreshold ? kConducting : kBlocking;
        }
        M->rhs[n + k] = v;
    }
    copy_field_rhs(n, K, M);
}

// Rows and columns are numbered from 1 in the file, from 0 in the matrix. A file that cannot be
// opened costs a message only, and the solve goes on.
void fem2d_FieldCircuit::Matrix_COO_write_to_file(const char* path, int count, Fem_Matrix* matrix)
{
    std::FILE* f = std::fopen(path, "w");
    if (!f) {
        std::printf("can not open %s!\n", path);
        return;
    }
    // The second bound keeps a count larger than the matrix from reading past its arrays.
    for (int p = 0; p < count && p < matrix->size; ++p)
        std::fprintf(f, "%d     %d    %e\n", matrix->row_index[p] + 1, matrix->col_index[p] + 1,
                     matrix->terms[p]);
    std::fclose(f);
}

void fem2d_FieldCircuit::register_voltage_file(const char* base)
{
    std::printf(" type = %s\n", "_Voltage");
    const std::string name = std::string(base) + "_Voltage" + ".txt";
    // The file open so far is closed before its name is replaced, so registering again does not
    // leak the handle.
    close_voltage_file();
    delete[] voltage_file_name;
    // The object owns this copy, terminator included, and the next registration frees it with
    // delete[].
    voltage_file_name = new char[name.size() + 1];
    std::memcpy(voltage_file_name, name.c_str(), name.size() + 1);
    // An existing file of that name is emptied. If opening fails, voltage_file is null, the value
    // for which the voltage update skips its writes.
    voltage_file = std::fopen(voltage_file_name, "w+");
    if (!voltage_file)
        throw yException2D(planix_detail::kInputErrorType, planix_detail::kMissingInputCode,
                           "field-circuit solver: cannot open the voltage file %s",
                           voltage_file_name);
}
