// Kriging model data, normalisation, regression and correlation functions,
// the fit driver and prediction. The matrix work of an objective evaluation
// is in KrigingObjective.cpp, the parameter search in KrigingSearch.cpp.
#include "Kriging.h"

#include "detail/kriging_linalg.h"
#include "detail/text_tokens.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>

namespace {

constexpr const char* kWrongSitesNumber = "Wrong design sites number!";
constexpr const char* kWrongSitesInput = "Wrong design sites input!";
constexpr const char* kNoDesignSites = "No design sites input!";
constexpr const char* kNormalizationFailed = "Normalization failed!";
constexpr const char* kWrongTheta0 = "Wrong theta0 input!";
constexpr const char* kWrongBounds = "Wrong bounds input!";
constexpr const char* kWrongModelType = "Wrong correlation or regression type!";
constexpr const char* kSamePosition = "Two sampling points are at the same position";
constexpr const char* kRowsMismatch =
    "Number of rows in regression matrix f and matrix S doesn't match!";
constexpr const char* kUnderdetermined = "least squares problem is underdetermined!";
constexpr const char* kMachineAccuracy = "The machine accuracy is:";
constexpr const char* kNoFit = "No successful fit, the model is not fitted!";
constexpr const char* kWrongPointCount = "The input point size is wrong!";
constexpr const char* kOpenFailed = "open file failed.";
constexpr const char* kRNotPositiveDefinite = "The R matrix could be non-positive definite!";
constexpr const char* kFIllConditioned = "The F matrix is ill-conditioned. Check regression model.";
constexpr const char* kGIllConditioned = "The G matrix is ill-conditioned.";

// The type travels as a plain int or an enum that a cast can fill with another value, so it is
// tested before use.
bool valid_correlation(int type)
{
    return type == CorrExp || type == CorrGauss;
}

bool valid_regression(int type)
{
    return type == RegPoly0 || type == RegPoly1 || type == RegPoly2;
}

// Sample deviation; a coordinate or response without spread (or a single
// site) is scaled by 1 so that normalising never divides by zero.
double deviation(double sum_of_squares, int count)
{
    // Divides by count - 1: the values 1, 2, 3 have a sum of squares of 2 around their mean,
    // giving sqrt(2 / 2) = 1. The count test keeps a single site from dividing by zero.
    const double s = count > 1 ? std::sqrt(sum_of_squares / (count - 1)) : 0.0;
    return s > 0.0 ? s : 1.0;
}

// r_i = exp(-sum_k theta_k |d(i,k)|) (exponential) or exp(-sum_k theta_k
// d(i,k)^2) (Gaussian), d(i,k) = d[i*m + k]. Too short a theta or d raises
// the vector's out-of-range error before any work; an unknown type gives no
// correlations.
std::vector<double> correlations(int type, int m, int count, const std::vector<double>& theta,
                                 const std::vector<double>& d)
{
    // An empty result is also how objFunc notices an unknown type, because the size then differs
    // from its pair count.
    if (count <= 0 || !valid_correlation(type))
        return {};
    // With no coordinates the sum is empty and exp(0) is 1. Returning here also keeps the m - 1
    // index below from wrapping around.
    if (m <= 0)
        return std::vector<double>(static_cast<std::size_t>(count), 1.0);
    (void)theta.at(static_cast<std::size_t>(m) - 1);
    (void)d.at(static_cast<std::size_t>(count) * m - 1);
    // The two checks above cover the largest indexes read, so the loops can use unchecked access.
    // With m = 1, theta 0.5 and a difference of 2, the exponential type gives exp(-1), about
    // 0.368, and the Gaussian type exp(-2), about 0.135.
    std::vector<double> corr(static_cast<std::size_t>(count));
    const double* row = d.data();
    for (int i = 0; i < count; ++i, row += m) {
        double sum = 0.0;
        if (type == CorrExp)
            for (int k = 0; k < m; ++k)
                sum += theta[k] * std::fabs(row[k]);
        else
            for (int k = 0; k < m; ++k)
                sum += theta[k] * row[k] * row[k];
        corr[i] = std::exp(-sum);
    }
    return corr;
}

// The model is not const because each regpoly method also sets its p and fRows. x may hold several
// points, m coordinates each, one after the other.
std::vector<double> regression_terms(Kriging& model, int type, const std::vector<double>& x)
{
    switch (type) {
    case RegPoly0:
        return model.regpoly0(x);
    case RegPoly1:
        return model.regpoly1(x);
    case RegPoly2:
        return model.regpoly2(x);
    default:
        return {};
    }
}

// Fills the pairs and coordinate differences in pair order; false (after
// printing) when two sites coincide.
bool build_pairs(const std::vector<double>& S, int m, int n, Kriging::Para& para)
{
    // The cast comes first so that the product is formed in std::size_t rather than int. Four
    // sites give 4 * 3 / 2 = 6 pairs.
    const std::size_t pair_count = static_cast<std::size_t>(n) * (n - 1) / 2;
    para.pairCount = static_cast<int>(pair_count);
    para.pairs.reserve(2 * pair_count);
    para.differences.reserve(pair_count * m);
    // Pairs run (0,1), (0,2), ..., (1,2), ... with the smaller index first. Pair q owns pairs[2q],
    // pairs[2q + 1] and the m differences from q * m on. The correlations keep this order, and the
    // factorisation places each one in its triangle by relying on i < j.
    for (int i = 0; i + 1 < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            double sum_sq = 0.0;
            for (int k = 0; k < m; ++k) {
                const double dk = S[i * m + k] - S[j * m + k];
                para.differences.push_back(dk);
                sum_sq += dk * dk;
            }
            // Coinciding sites would give two equal rows in the correlation matrix apart from its
            // slightly raised diagonal, so the fit stops here. The test is for an exact zero;
            // sites that are merely close pass.
            if (sum_sq == 0.0) {
                std::cout << kSamePosition;
                return false;
            }
            para.pairs.push_back(i);
            para.pairs.push_back(j);
        }
    }
    return true;
}

} // namespace

Kriging::Kriging() : Kriging(0, 0) {}

// p and fRows stay 0 until a regpoly method sets them from the points it is given.
Kriging::Kriging(int m_, int n_)
    : m(m_), n(n_), p(0), fRows(0), correlationType(CorrExp), regressionType(RegPoly0)
{
}

Kriging::Kriging(const Kriging& other) = default;
Kriging& Kriging::operator=(const Kriging& other) = default;
Kriging::~Kriging() = default;

void Kriging::setInput(int m_, int n_, std::vector<double> S_, std::vector<double> Y_)
{
    // The sign is tested before the cast, since a negative count would turn into a huge unsigned
    // number. Both size checks run before any assignment, so rejected input leaves the previous
    // sites and responses in place.
    if (n_ < 0 || Y_.size() != static_cast<std::size_t>(n_)) {
        std::cout << kWrongSitesNumber;
        return;
    }
    if (m_ < 0 || S_.size() != static_cast<std::size_t>(m_) * static_cast<std::size_t>(n_)) {
        std::cout << kWrongSitesInput;
        return;
    }
    // S is stored site by site: coordinate k of site j is S[j * m + k]. With m = 2, site 3
    // occupies entries 6 and 7.
    m = m_;
    n = n_;
    S = std::move(S_);
    Y = std::move(Y_);
}

// Shifts and scales S and Y in place to mean 0 and, where there is spread, sample deviation 1. The
// factors are kept because predict must scale its input the same way and scale its result back.
void Kriging::normalize()
{
    if (m <= 0 || n <= 0 || S.size() != static_cast<std::size_t>(m) * n ||
        Y.size() != static_cast<std::size_t>(n)) {
        std::cout << kNormalizationFailed;
        return;
    }
    // This call adds m means from here on, followed by m deviations, so the deviation of
    // coordinate k lies m places after its mean.
    const std::size_t s_offset = sScaling.size();
    for (int k = 0; k < m; ++k) {
        double sum = 0.0;
        for (int j = 0; j < n; ++j)
            sum += S[j * m + k];
        sScaling.push_back(sum / n);
    }
    std::cout << "The mean of S is: \n";
    numora_detail::print_column(std::cout, sScaling, s_offset, m);
    std::cout << std::endl;
    for (int k = 0; k < m; ++k) {
        double sum_sq = 0.0;
        for (int j = 0; j < n; ++j)
            sum_sq +=
                (S[j * m + k] - sScaling[s_offset + k]) * (S[j * m + k] - sScaling[s_offset + k]);
        sScaling.push_back(deviation(sum_sq, n));
    }
    std::cout << "The variance of S is: \n ";
    numora_detail::print_column(std::cout, sScaling, s_offset + m, m);
    std::cout << std::endl;

    double sum = 0.0;
    for (int j = 0; j < n; ++j)
        sum += Y[j];
    const double y_mean = sum / n;
    // The mean goes in before the deviation; predict reads them by position.
    yScaling.push_back(y_mean);
    std::cout << "The mean of Y is: \n" << y_mean << std::endl;
    double sum_sq = 0.0;
    for (int j = 0; j < n; ++j)
        sum_sq += (Y[j] - y_mean) * (Y[j] - y_mean);
    const double y_dev = deviation(sum_sq, n);
    yScaling.push_back(y_dev);
    std::cout << "The variance of Y is: \n" << y_dev << std::endl;

    // Overwriting starts only after all the means and deviations are known, as those sums need the
    // raw values. A column 1, 2, 3 has mean 2 and deviation 1 and becomes -1, 0, 1.
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < m; ++k)
            S[j * m + k] = (S[j * m + k] - sScaling[s_offset + k]) / sScaling[s_offset + m + k];
    for (int j = 0; j < n; ++j)
        Y[j] = (Y[j] - y_mean) / y_dev;
}

// Without a dimension there are no points to form terms of.
std::vector<double> Kriging::regpoly0(std::vector<double> x)
{
    p = 1;
    fRows = m > 0 ? static_cast<int>(x.size() / m) : 0;
    return std::vector<double>(static_cast<std::size_t>(fRows), 1.0);
}

// Each point gives a row of a constant and its coordinates, so with m = 2 the point (3, 5) becomes
// 1, 3, 5. Leftover values that do not fill a whole point are dropped by the integer division.
std::vector<double> Kriging::regpoly1(std::vector<double> x)
{
    p = m + 1;
    fRows = m > 0 ? static_cast<int>(x.size() / m) : 0;
    std::vector<double> terms;
    terms.reserve(static_cast<std::size_t>(fRows) * p);
    for (int i = 0; i < fRows; ++i) {
        terms.push_back(1.0);
        for (int k = 0; k < m; ++k)
            terms.push_back(x[i * m + k]);
    }
    return terms;
}

std::vector<double> Kriging::regpoly2(std::vector<double> x)
{
    // Counts one constant, m linear and m(m + 1)/2 quadratic terms; m = 2 gives 3 * 4 / 2 = 6.
    p = (m + 1) * (m + 2) / 2;
    fRows = m > 0 ? static_cast<int>(x.size() / m) : 0;
    std::vector<double> terms;
    terms.reserve(static_cast<std::size_t>(fRows) * p);
    for (int i = 0; i < fRows; ++i) {
        const double* point = x.data() + static_cast<std::size_t>(i) * m;
        terms.push_back(1.0);
        for (int k = 0; k < m; ++k)
            terms.push_back(point[k]);
        // Starting k at j takes each product once. For m = 2 the row is 1, x0, x1, x0*x0, x0*x1,
        // x1*x1. The fit and predict both build rows here, and beta is matched to them by
        // position, so the order must stay the same for both.
        for (int j = 0; j < m; ++j)
            for (int k = j; k < m; ++k)
                terms.push_back(point[j] * point[k]);
    }
    return terms;
}

std::vector<double> Kriging::correxp(int count, std::vector<double> theta_, std::vector<double> d)
{
    return correlations(CorrExp, m, count, theta_, d);
}

std::vector<double> Kriging::corrgauss(int count, std::vector<double> theta_, std::vector<double> d)
{
    return correlations(CorrGauss, m, count, theta_, d);
}

// Runs the whole fit: checks, normalising, pair and regression data, then the parameter search
// through boxmin, whose best result supplies beta and gamma. Problems are reported only by a
// printed message and an early return, so a caller gets no status.
void Kriging::dacefit(EnumCorrelationType correlation, EnumRegressionType regression,
                      std::vector<double>* theta0, std::vector<double>* lower_bounds,
                      std::vector<double>* upper_bounds)
{
    if (theta0 == nullptr || m < 0 || theta0->size() != static_cast<std::size_t>(m)) {
        std::cout << kWrongTheta0;
        return;
    }
    if (m == 0 || n <= 0 || S.size() != static_cast<std::size_t>(m) * n ||
        Y.size() != static_cast<std::size_t>(n)) {
        std::cout << kNoDesignSites;
        return;
    }
    // Only null is tested here. The search reads the bounds with checked access, so a vector
    // shorter than theta0 raises an out-of-range error there.
    if (lower_bounds == nullptr || upper_bounds == nullptr) {
        std::cout << kWrongBounds;
        return;
    }
    if (!valid_correlation(correlation) || !valid_regression(regression)) {
        std::cout << kWrongModelType;
        return;
    }
    // Everything above leaves the model unchanged, whereas this step rewrites S and Y. The pairs
    // and regression terms below must follow it, so that theta and beta refer to normalised
    // coordinates, as they do in predict.
    normalize();
    regressionType = regression;
    correlationType = correlation;

    Para para;
    if (!build_pairs(S, m, n, para))
        return;
    // This call also sets fRows and p, which the next two checks read, so it has to come before
    // them.
    F = regression_terms(*this, regressionType, S);
    if (fRows != n) {
        std::cout << kRowsMismatch;
        return;
    }
    if (n < p) {
        std::cout << kUnderdetermined;
        return;
    }
    // Para carries what stays constant during the search, so each evaluation only recomputes the
    // correlations for its own theta.
    para.correlationType = correlationType;
    para.regressionType = regressionType;
    para.Y = Y;
    para.F = F;
    std::cout << kMachineAccuracy << std::numeric_limits<double>::epsilon() << std::endl;

    boxmin(*theta0, *lower_bounds, *upper_bounds, para);
    // A search whose every evaluation failed leaves no fit to copy.
    if (best.gamma.rows < 1 || best.gamma.cols != n) {
        std::cout << kNoFit;
        return;
    }
    // beta has one entry per regression term and gamma, stored as a 1 by n row, one per site. They
    // come from best, not current, because the last evaluation tried may have been a rejected one.
    beta = best.beta;
    gamma.assign(best.gamma.values.begin(), best.gamma.values.begin() + n);
}

// Evaluates one theta: correlations for all pairs, then the least squares fit. Every failure
// returns +infinity, which the search can never accept as smaller, and which makes boxmin give up
// if it happens at the start point.
double Kriging::objFunc(std::vector<double> theta_, const Para& para)
{
    // The term count is recovered from F itself rather than taken from the member p. If F had 7
    // entries for n = 3, the division would give 2, and the product test below would reject it as
    // 6 is not 7.
    const int p_terms = n > 0 ? static_cast<int>(para.F.size() / n) : 0;
    if (n <= 0 || para.Y.size() != static_cast<std::size_t>(n) || p_terms < 1 ||
        para.F.size() != static_cast<std::size_t>(p_terms) * n || para.pairCount < 0 ||
        para.pairs.size() != 2 * static_cast<std::size_t>(para.pairCount)) {
        std::cout << kWrongSitesInput;
        return std::numeric_limits<double>::infinity();
    }
    if (n < p_terms) {
        std::cout << kUnderdetermined;
        return std::numeric_limits<double>::infinity();
    }
    r = correlations(para.correlationType, m, para.pairCount, theta_, para.differences);
    if (r.size() != static_cast<std::size_t>(para.pairCount)) {
        std::cout << kWrongModelType;
        return std::numeric_limits<double>::infinity();
    }
    Fit fit;
    double det_term = 1.0;
    const auto status = numora_detail::fit_correlation_model(n, p_terms, para.pairs, r, para.F,
                                                             para.Y, fit, det_term);
    switch (status) {
    case numora_detail::FitStatus::ok:
        break;
    case numora_detail::FitStatus::not_positive_definite:
        std::cout << kRNotPositiveDefinite;
        return std::numeric_limits<double>::infinity();
    case numora_detail::FitStatus::ill_conditioned_F:
        std::cout << kFIllConditioned;
        return std::numeric_limits<double>::infinity();
    case numora_detail::FitStatus::ill_conditioned_G:
        std::cout << kGIllConditioned;
        return std::numeric_limits<double>::infinity();
    }
    // This is the residual variance times det(R)^(1/n); smaller is better.
    const double objective = fit.sigma2 * det_term;
    // current changes only after a successful fit. The search copies it to best right after
    // accepting a point, before another evaluation can replace it.
    current = std::move(fit);
    return objective;
}

// Computes the regression part plus a correlation-weighted sum over the sites, in normalised
// units, and scales it back. Checked access makes a short x or a model that was never normalised
// raise an out-of-range error; extra coordinates in x are ignored.
double Kriging::predict(std::vector<double> x)
{
    std::vector<double> x_norm(m > 0 ? static_cast<std::size_t>(m) : 0);
    for (int k = 0; k < m; ++k)
        x_norm[k] = (x.at(k) - sScaling.at(k)) / sScaling.at(m + k);
    // As a side effect this sets the model's fRows to 1 whenever m is positive, since a single
    // point is passed.
    const std::vector<double> f = regression_terms(*this, regressionType, x_norm);

    std::vector<double> d(static_cast<std::size_t>(n > 0 ? n : 0) * x_norm.size());
    // S already holds normalised sites, so the differences are on the same scale as those theta
    // was fitted to.
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < m; ++k)
            d[j * m + k] = x_norm[k] - S.at(j * m + k);
    const std::vector<double> corr = correlations(correlationType, m, n, theta, d);

    double sum = 0.0;
    for (std::size_t i = 0; i < f.size(); ++i)
        sum += f[i] * beta.at(i);
    for (std::size_t j = 0; j < corr.size(); ++j)
        sum += corr[j] * gamma.at(j);
    // Undoes the response scaling: with mean 10 and deviation 2, a normalised sum of 1.5 gives 13.
    return yScaling.at(0) + yScaling.at(1) * sum;
}

std::vector<double> Kriging::predictMultiPoints(int count, std::vector<std::vector<double>> points)
{
    // A mismatch returns an empty vector, the same result as a valid count of 0; only the printed
    // message tells them apart.
    if (count < 0 || points.size() != static_cast<std::size_t>(count)) {
        std::cout << kWrongPointCount;
        return {};
    }
    std::vector<double> values;
    values.reserve(points.size());
    for (const std::vector<double>& point : points)
        values.push_back(predict(point));
    return values;
}

double Kriging::R_square()
{
    return 0.0;
}

double Kriging::RMSE()
{
    return 0.0;
}

void Kriging::saveModelParameters(std::string path)
{
    std::ofstream out(path);
    if (!out) {
        std::cout << kOpenFailed << std::endl;
        return;
    }
    out << "m: " << 123 << "\n";
}

// Echoes the value line after each key line and the integer it starts with.
void Kriging::importSamplingDatafromFile(std::string path)
{
    std::ifstream in(path);
    if (!in) {
        std::cout << kOpenFailed << std::endl;
        return;
    }
    std::string line;
    while (std::getline(in, line)) {
        // A key may stand anywhere in the line, not just at its start.
        const bool key =
            line.find("m: ") != std::string::npos || line.find("n: ") != std::string::npos ||
            line.find("S: ") != std::string::npos || line.find("Y: ") != std::string::npos;
        if (!key)
            continue;
        std::string value_line;
        // The line after a key is consumed here, so it is not itself tested as a key. A key on the
        // last line has no value and ends the loop.
        if (!std::getline(in, value_line))
            break;
        std::cout << value_line;
        std::cout << numora_detail::token_to_int(value_line);
    }
}

void Kriging::importKirgingParafromFile(std::string) {}

void Kriging::QRsolver()
{
    numora_detail::print_qr_demo(std::cout);
}
