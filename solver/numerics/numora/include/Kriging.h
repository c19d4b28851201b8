// Universal Kriging surrogate of a scalar response at scattered design
// sites: polynomial regression plus a stationary Gaussian process with one
// correlation parameter per coordinate, chosen by a box-constrained pattern
// search. Sites are stored site after site (coordinate k of site j at
// j*m + k); coordinates and responses are normalised before the fit.
// Messages go to standard output; only vector index tests throw
// (std::out_of_range).
#pragma once

#include <string>
#include <vector>

enum EnumCorrelationType : int { CorrExp = 0, CorrGauss = 1 };
enum EnumRegressionType : int { RegPoly0 = 0, RegPoly1 = 1, RegPoly2 = 2 };

class Kriging {
public:
    // Dense matrix, column after column: (i, j) at values[i + j*rows].
    struct DenseMatrix {
        int rows = 0;
        int cols = 0;
        std::vector<double> values;
    };
    // Sparse matrix compressed by columns: the entries of column j are
    // row_indices and values at positions col_starts[j] .. col_starts[j+1]-1.
    struct SparseMatrix {
        int rows = 0;
        int cols = 0;
        std::vector<int> col_starts;
        std::vector<int> row_indices;
        std::vector<double> values;
    };

    // One objective evaluation.
    struct Fit {
        double sigma2 = 0.0;      // process variance estimate
        std::vector<double> beta; // p regression coefficients
        DenseMatrix gamma;        // 1 x n correlation weights rho^T C^-1
        SparseMatrix C;           // n x n lower Cholesky factor of R
        DenseMatrix Ft;           // n x p, C^-1 F
        DenseMatrix G;            // p x p upper QR factor of Ft
    };

    // The data of one fit, built by dacefit.
    struct Para {
        int correlationType = CorrExp;
        int regressionType = RegPoly0;
        std::vector<double> Y;           // n normalised responses
        std::vector<double> F;           // n rows of p regression terms
        std::vector<double> differences; // m coordinate differences per site pair
        int pairCount = 0;               // n(n-1)/2
        std::vector<int> pairs;          // (i, j), i < j, i ascending then j ascending
    };

    int m;                        // coordinates per point
    int n;                        // design sites
    std::vector<double> S;        // sites (normalised after a fit)
    std::vector<double> Y;        // responses (normalised after a fit)
    std::vector<double> sScaling; // per normalize: m means, then m deviations
    std::vector<double> yScaling; // per normalize: mean, then deviation
    std::vector<double> theta;
    std::vector<double> beta;
    std::vector<double> gamma;
    std::vector<double> F;
    std::vector<double> r; // pair correlations of the last evaluation
    int p;                 // regression terms of the last regpoly call
    int fRows;             // points of the last regpoly call
    Fit best;
    Fit current;
    std::vector<double> stepFactors;
    std::vector<int> freeIndices;
    std::vector<double> lower;
    std::vector<double> upper;
    EnumCorrelationType correlationType;
    EnumRegressionType regressionType;

    Kriging();
    Kriging(int m, int n);
    Kriging(const Kriging& other);
    Kriging& operator=(const Kriging& other);
    ~Kriging();

    // Stores m, n, the m*n site coordinates and the n responses; prints
    // "Wrong design sites number!" or "Wrong design sites input!" and keeps
    // the previous data when the sizes disagree.
    void setInput(int m, int n, std::vector<double> S, std::vector<double> Y);
    // Normalises S and Y to mean 0 and deviation 1, appends the scaling
    // values and prints them.
    void normalize();

    // Regression terms of points given m values each: constant, linear or
    // quadratic; sets p and fRows.
    std::vector<double> regpoly0(std::vector<double> x);
    std::vector<double> regpoly1(std::vector<double> x);
    std::vector<double> regpoly2(std::vector<double> x);
    // exp(-sum theta_k |d_k|) and exp(-sum theta_k d_k^2) of `count` rows of d.
    std::vector<double> correxp(int count, std::vector<double> theta, std::vector<double> d);
    std::vector<double> corrgauss(int count, std::vector<double> theta, std::vector<double> d);

    // Fits the model with correlation parameters searched in [lower, upper]
    // from theta0 (m values each). A failed check prints its message and
    // leaves the model unfitted.
    void dacefit(EnumCorrelationType correlation, EnumRegressionType regression,
                 std::vector<double>* theta0, std::vector<double>* lower_bounds,
                 std::vector<double>* upper_bounds);
    // sigma^2 det(R)^(1/n) at theta; stores the fit in `current`. Positive
    // infinity when R is not positive definite or G is ill-conditioned.
    double objFunc(std::vector<double> theta, const Para& para);

    // Pattern search over the correlation parameters (the model's search
    // state: theta, stepFactors, freeIndices, lower, upper, best).
    double boxmin(std::vector<double> t0, std::vector<double> lo, std::vector<double> up,
                  const Para& para);
    double start(std::vector<double> t0, std::vector<double> lo, std::vector<double> up,
                 const Para& para);
    double explore(std::vector<double> t, double f, const Para& para);
    double move(std::vector<double> th, std::vector<double> t, double f, const Para& para);

    // Response at x (m values) of the fitted model.
    double predict(std::vector<double> x);
    std::vector<double> predictMultiPoints(int count, std::vector<std::vector<double>> points);
    double R_square();
    double RMSE();

    void saveModelParameters(std::string path);
    void importSamplingDatafromFile(std::string path);
    void importKirgingParafromFile(std::string path);
    // Prints the Householder QR factors of a fixed 3 x 3 matrix.
    void QRsolver();
};
