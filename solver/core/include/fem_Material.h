// One material of a problem: permittivity, conductivity and permeability
// (scalars, or 3x3 tensors when anisotropic), a permanent-magnet vector,
// B-H and core-loss tables with the splines built over them, thermal and
// elastic constants, and two expressions in the temperature "T". Units are
// SI; permittivity and permeability are stored absolute (relative value x
// eps0 or mu0). The solver libraries read members directly, so the member
// order is fixed. A material owns its name, tables, splines and expressions.
#pragma once

#include "../detail/corvex_expression.h"

#include <vector>

class Fem_Spline;

class fem_Material {
public:
    fem_Material* next;                    // next material of the list
    int id;                                // material id of the problem file
    int bh_count;                          // points of the B-H table
    int bp_count;                          // points of the core-loss table
    double temperature;                    // the value of the expression variable "T"
    corvex::detail::Expression sigma_expr; // conductivity in "T"
    corvex::detail::Expression mu_expr;    // relative permeability in "T"
    int model_flag;
    double ja_params[7]; // the parameters of set_JA_model, in argument order
    double sigma;
    double sigma_tensor[3][3];
    double epsilon;
    double epsilon_tensor[3][3];
    double mu;
    double mu_tensor[3][3];
    double perm_mag[3];
    char* name; // owned
    bool anisotropic;
    std::vector<Fem_Spline*> bh_splines; // owned, in build order
    double* bh_h;                        // owned, bh_count field strengths H (A/m)
    double* bh_b;                        // owned, bh_count flux densities B (T)
    std::vector<Fem_Spline*> bp_splines; // owned, in build order
    double* bp_p;                        // owned, bp_count loss values P
    double* bp_b;                        // owned, bp_count flux densities B (T)
    double density;
    double heat_capacity;
    double thermal_conductivity;
    double thermal_conductivity_tensor[3][3];
    double heat_transfer_coe;
    double radiation_coe;
    double poissons_ratio;
    double youngs_modulus;
    double elastic_matrix[6][6]; // refilled by every elasticity request
    Fem_Spline* ht_spline;       // owned
    double* ht_x;                // owned
    double* ht_y;                // owned
    bool bhnonlinear;
    int dimension; // 2 or 3
    bool expr;
    bool expr_sigma;
    bool expr_mu;

    // A material of the model dimension (2 or 3) in vacuum: epsilon = eps0,
    // mu = mu0, everything else zero.
    explicit fem_Material(int dimension);
    // Materials are not copied: the expressions are bound to this record's
    // temperature.
    fem_Material(const fem_Material&) = delete;
    fem_Material& operator=(const fem_Material&) = delete;
    ~fem_Material();

    // --- setters: tensor indices i, j are 0 to 2 (range error otherwise) ---

    // Replaces the name by a zero-filled copy of text (strlen + 4 bytes).
    void set_name(const char* text);
    // Relative permittivity r: stores r x eps0.
    void set_permit(double r);
    void set_permit(double r, int i);
    void set_permit(double r, int i, int j);
    // Relative permeability r: stores r x mu0.
    void set_permeability(double r);
    void set_permeability(double r, int i);
    void set_permeability(double r, int i, int j);
    // Conductivity s (S/m), stored as given.
    void set_conduc(double s);
    void set_conduc(double s, int i);
    void set_conduc(double s, int i, int j);
    void set_conduc_(double s);
    void set_perm_mag(double v, int i);
    void set_density(double v);
    void set_heat_capacity(double v);
    void set_thermal_conductivity(double v);
    void set_heat_transfer_coe(double v);
    void set_radiation_coe(double v);
    void set_youngs_modulus(double v);
    void set_poissons_ratio(double v);
    void set_JA_model(double p1, double p2, double p3, double p4, double p5, double p6, double p7);
    void set_anisotropic();
    // The tensor of code (epsilon 0, sigma 1 or mu 2) becomes the scalar
    // value on its diagonal: a property given as a number of a material
    // anisotropic in another. Other codes are ignored.
    void set_isotropic_tensor(short code);
    // An anisotropic material's permittivity, conductivity and permeability
    // not given as tensors (nor, for the last two, as expressions) take
    // their numbers as their tensors (set_isotropic_tensor); an isotropic
    // material is left as it is.
    void fill_isotropic_tensors(bool epsilon_given, bool sigma_given, bool mu_given);
    void set_bhnonlinear();
    void set_isexpr();
    void set_isexpr_sigma();
    void set_isexpr_mu();

    // Compile text as a function of "T" (constants pi, epsilon, inf) and set
    // sigma, or mu = value x mu0, at T = 0. A text that does not compile
    // throws and leaves the expression and the value as they were.
    void set_conduc_expression(const char* text);
    void set_permeab_expression(const char* text);

    // B-H and core-loss tables: new zeroed arrays of n points (old released).
    void BH_table_allocate(int n);
    void H_set_value(int i, double v);
    void B_set_value(int i, double v);
    void BP_table_allocate(int n);
    void CoreLoss_P_set_value(int i, double v);
    void CoreLoss_B_set_value(int i, double v);
    // The built-in B-H table of 38 points; sets no flag and builds no spline.
    void set_default_BH();
    // Append a spline of the given kind (1: H/B over B, else B over H; P
    // takes the place of H for core loss) over the table, with coefficients.
    void build_spline_BH_interpolation_function(int kind);
    void build_spline_BH_interpolation_function_test(int kind);
    void build_spline_BP_interpolation_function(int kind);

    // --- getters ---

    char* get_name() const { return name; }
    bool is_anisotropic() const { return anisotropic; }
    bool is_bhnonlinear() const { return bhnonlinear; }
    bool is_expr() const { return expr; }
    bool is_expr_sigma() const { return expr_sigma; }
    bool is_expr_mu() const { return expr_mu; }
    double get_youngs_modulus() const { return youngs_modulus; }
    double get_poissons_ratio() const { return poissons_ratio; }
    double get_perm_mag(int i) const;
    // Spline i, or null when there is none.
    Fem_Spline* BH_spline(int i) const;
    Fem_Spline* BP_spline(int i) const;
    Fem_Spline* HT_spline() const { return ht_spline; }

    // Properties by code (0 epsilon, 1 sigma, 2 mu, 3 density, 4 heat
    // capacity, 5 thermal conductivity, 6 heat-transfer coefficient, 7
    // radiation coefficient) or by a name that begins with a keyword
    // ("EPSILON", "MU", "SIGMA", "RHO", ...); unknown codes and names give 1.
    double get_material(short code);
    double get_material(const char* name);
    // Tensor diagonal [i][i] (codes 0 to 2, or "EPSILON", "MU", "SIGMA").
    double get_material(short code, int i);
    double get_material(const char* name, int i);
    // Code 8 or "ELASTOSTATIC": entry [i][j] (0 to 5) of the elasticity
    // matrix, refilled from E and nu; codes 0, 1, 2, 5: tensor entry [i][j]
    // of an anisotropic material, else 1.
    double get_material(short code, int i, int j);
    double get_material(const char* name, int i, int j);
    // Every entry [i][j] (0 to 5) as get_material(code, i, j) gives it, the
    // elasticity matrix filled once.
    void get_material(short code, double (&D)[6][6]);
};
