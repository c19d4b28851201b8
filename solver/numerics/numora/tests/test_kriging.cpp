// Kriging: regression and correlation terms, normalisation, objective
// values against closed forms, the fit of sin(x), the refusals, and the
// start and moves of the parameter search.
#include "Kriging.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();

std::string captured(const std::function<void()>& action)
{
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(KrigingTerms, RegressionTermsAndCounts)
{
    Kriging two_d(2, 0);
    EXPECT_EQ(two_d.regpoly2({2.0, 3.0}), (std::vector<double>{1, 2, 3, 4, 6, 9}));
    EXPECT_EQ(two_d.p, 6);
    EXPECT_EQ(two_d.fRows, 1);

    Kriging three_d(3, 0);
    EXPECT_EQ(three_d.regpoly1({1, 2, 3, 4, 5, 6, 7}),
              (std::vector<double>{1, 1, 2, 3, 1, 4, 5, 6}));
    EXPECT_EQ(three_d.p, 4);
    EXPECT_EQ(three_d.fRows, 2); // the seventh value is no whole point

    Kriging one_d(1, 0);
    EXPECT_EQ(one_d.regpoly0({5, 4, 3, 2, 1}), std::vector<double>(5, 1.0));
    EXPECT_EQ(one_d.p, 1);
    EXPECT_EQ(one_d.fRows, 5);

    // Without a dimension there is no point to form terms of.
    Kriging empty;
    EXPECT_TRUE(empty.regpoly1({1, 2}).empty());
    EXPECT_EQ(empty.fRows, 0);
}

TEST(KrigingTerms, CorrelationsAndTheirIndexTests)
{
    Kriging model(2, 0);
    EXPECT_DOUBLE_EQ(model.correxp(1, {1, 2}, {0.5, -1})[0], std::exp(-2.5));
    EXPECT_DOUBLE_EQ(model.corrgauss(1, {1, 2}, {0.5, -1})[0], std::exp(-2.25));
    EXPECT_THROW(model.correxp(1, {1}, {0.5, -1}), std::out_of_range);
    EXPECT_THROW(model.corrgauss(2, {1, 2}, {0.5, -1}), std::out_of_range);
}

TEST(KrigingData, SetInputChecksResponsesFirstAndKeepsOldData)
{
    Kriging model;
    model.setInput(1, 2, {1, 2}, {3, 4});
    EXPECT_EQ(captured([&] { model.setInput(2, 3, {1}, {1, 2}); }), "Wrong design sites number!");
    EXPECT_EQ(captured([&] { model.setInput(2, 3, {1}, {1, 2, 3}); }), "Wrong design sites input!");
    EXPECT_EQ(model.m, 1);
    EXPECT_EQ(model.n, 2);
    EXPECT_EQ(model.S, (std::vector<double>{1, 2}));
    EXPECT_EQ(model.Y, (std::vector<double>{3, 4}));
}

TEST(KrigingData, NormalizeScalesToMeanZeroDeviationOne)
{
    Kriging model;
    model.setInput(1, 3, {1, 2, 3}, {2, 4, 6});
    EXPECT_EQ(captured([&] { model.normalize(); }),
              "The mean of S is: \n2\nThe variance of S is: \n 1\n"
              "The mean of Y is: \n4\nThe variance of Y is: \n2\n");
    EXPECT_EQ(model.sScaling, (std::vector<double>{2, 1}));
    EXPECT_EQ(model.yScaling, (std::vector<double>{4, 2}));
    EXPECT_EQ(model.S, (std::vector<double>{-1, 0, 1}));
    EXPECT_EQ(model.Y, (std::vector<double>{-1, 0, 1}));

    // A constant response keeps deviation 1 instead of dividing by zero.
    Kriging flat;
    flat.setInput(1, 3, {1, 2, 3}, {5, 5, 5});
    captured([&] { flat.normalize(); });
    EXPECT_EQ(flat.yScaling, (std::vector<double>{5, 1}));
    EXPECT_EQ(flat.Y, (std::vector<double>{0, 0, 0}));

    Kriging empty;
    EXPECT_EQ(captured([&] { empty.normalize(); }), "Normalization failed!");
    EXPECT_TRUE(empty.sScaling.empty());
}

// Two sites one unit apart (m = 1), constant regression: for Y = (a, -a) the
// GLS coefficient is 0, sigma^2 = a^2 / (1 + mu - r) and det R = (1+mu)^2 - r^2.
Kriging::Para two_site_para(double a)
{
    Kriging::Para para;
    para.correlationType = CorrGauss;
    para.regressionType = RegPoly0;
    para.Y = {a, -a};
    para.F = {1, 1};
    para.differences = {1.0};
    para.pairCount = 1;
    para.pairs = {0, 1};
    return para;
}

TEST(KrigingObjective, MatchesClosedFormsOnDenseAndSparseCorrelations)
{
    const double a = 0.75;
    const double mu = 12 * kEps; // (n + 10) eps with n = 2
    Kriging model(1, 2);

    // theta 1 gives r = e^-1: every pair correlated (dense factorisation).
    const double r = std::exp(-1.0);
    const double sigma2 = a * a / (1 + mu - r);
    const double expected = sigma2 * std::sqrt((1 + mu) * (1 + mu) - r * r);
    // A 2 x 2 factorisation and solve: a few ulps.
    EXPECT_NEAR(model.objFunc({1.0}, two_site_para(a)), expected, 1e-14);
    EXPECT_NEAR(model.current.sigma2, sigma2, 1e-14);
    ASSERT_EQ(model.current.beta.size(), 1u);
    EXPECT_NEAR(model.current.beta[0], 0.0, 1e-15);
    EXPECT_EQ(model.current.C.rows, 2);
    EXPECT_EQ(model.current.gamma.cols, 2);

    // Five sites at 0, 1, 100, 101, 200: only two pairs keep a positive
    // correlation (sparse factorisation), R is block diagonal and, for
    // Y = (a, -a, b, -b, 0), sigma^2 = (2a^2 + 2b^2) / (5 (1 + mu - r)).
    Kriging five(1, 5);
    const double x[] = {0, 1, 100, 101, 200};
    Kriging::Para para;
    para.correlationType = CorrGauss;
    para.Y = {a, -a, 0.5, -0.5, 0};
    para.F = std::vector<double>(5, 1.0);
    for (int i = 0; i < 5; ++i)
        for (int j = i + 1; j < 5; ++j) {
            para.differences.push_back(x[i] - x[j]);
            para.pairs.insert(para.pairs.end(), {i, j});
        }
    para.pairCount = 10;
    const double mu5 = 15 * kEps;
    const double sigma2_5 = (2 * a * a + 2 * 0.25) / (5 * (1 + mu5 - r));
    const double det5 = std::pow((1 + mu5) * (1 + mu5) - r * r, 2) * (1 + mu5);
    EXPECT_NEAR(five.objFunc({1.0}, para), sigma2_5 * std::pow(det5, 0.2), 1e-14);
    EXPECT_EQ(five.current.C.values.size(), 7u); // diagonal plus the two correlated pairs
}

TEST(KrigingObjective, FewerSitesThanRegressionTermsAreRefused)
{
    Kriging model(1, 2);
    Kriging::Para para = two_site_para(1.0);
    para.F = {1, 0, 0, 1, 1, 1}; // two sites, three terms each
    double f = 0.0;
    EXPECT_EQ(captured([&] { f = model.objFunc({1.0}, para); }),
              "least squares problem is underdetermined!");
    EXPECT_EQ(f, std::numeric_limits<double>::infinity());
}

TEST(KrigingObjective, IndefiniteCorrelationFailsAndKeepsCurrentFit)
{
    Kriging model(1, 2);
    model.objFunc({1.0}, two_site_para(1.0));
    const double kept = model.current.sigma2;
    // A negative parameter makes r = e^5 > 1: R is indefinite.
    double f = 0.0;
    EXPECT_EQ(captured([&] { f = model.objFunc({-5.0}, two_site_para(1.0)); }),
              "The R matrix could be non-positive definite!");
    EXPECT_EQ(f, std::numeric_limits<double>::infinity());
    EXPECT_EQ(model.current.sigma2, kept);
}

// y = sin(x) at six sites, fitted as the 3-D library does: Gaussian
// correlation, linear regression, theta0 10 within [0.1, 20].
class SineFit : public testing::Test {
protected:
    void SetUp() override
    {
        std::vector<double> xs, ys;
        for (int j = 0; j < 6; ++j) {
            xs.push_back(j);
            ys.push_back(std::sin(j));
        }
        sites_ = xs;
        responses_ = ys;
        model_.setInput(1, 6, xs, ys);
        std::vector<double> theta0{10.0}, lo{0.1}, up{20.0};
        output_ = captured([&] { model_.dacefit(CorrGauss, RegPoly1, &theta0, &lo, &up); });
    }

    Kriging model_;
    std::vector<double> sites_, responses_;
    std::string output_;
};

TEST_F(SineFit, ReproducesTheResponsesAtTheSites)
{
    EXPECT_TRUE(contains(output_, "The machine accuracy is:2.22045e-16\n")) << output_;
    ASSERT_EQ(model_.gamma.size(), 6u);
    ASSERT_EQ(model_.beta.size(), 2u);
    ASSERT_EQ(model_.theta.size(), 1u);
    EXPECT_GE(model_.theta[0], 0.1);
    EXPECT_LE(model_.theta[0], 20.0);
    for (std::size_t j = 0; j < sites_.size(); ++j)
        // Interpolation is exact up to the diagonal term (n + 10) eps of R and
        // the rounding of a 6 x 6 solve.
        EXPECT_NEAR(model_.predict({sites_[j]}), responses_[j], 1e-8) << "site " << j;
}

TEST_F(SineFit, PredictsSmoothlyBetweenTheSites)
{
    const double h = 0.01;
    double previous_slope = std::numeric_limits<double>::quiet_NaN();
    for (double t = 0.0; t + h <= 5.0; t += h) {
        const double value = model_.predict({t});
        // Sites one unit apart on sin: the interpolation error stays below
        // 0.006 here (search ends near theta = 0.39); 0.02 leaves margin.
        EXPECT_NEAR(value, std::sin(t), 0.02) << "t = " << t;
        const double slope = (model_.predict({t + h}) - value) / h;
        // A smooth predictor's slope changes by about |sin''| h <= 0.01 per
        // step; a kink at a site would jump by far more.
        if (!std::isnan(previous_slope)) {
            EXPECT_NEAR(slope, previous_slope, 0.02) << "t = " << t;
        }
        previous_slope = slope;
    }
    const std::vector<double> several = model_.predictMultiPoints(2, {{0.5}, {2.5}});
    ASSERT_EQ(several.size(), 2u);
    EXPECT_EQ(several[0], model_.predict({0.5}));
    EXPECT_EQ(several[1], model_.predict({2.5}));
}

TEST(KrigingFit, RefusalsPrintTheirMessageAndFitNothing)
{
    std::vector<double> one{10.0}, lo1{0.1}, up1{20.0};
    std::vector<double> two{10.0, 10.0}, lo2{0.1, 0.1}, up2{20.0, 20.0};

    Kriging wrong_theta;
    wrong_theta.setInput(1, 3, {0, 1, 2}, {0, 1, 4});
    EXPECT_EQ(captured([&] { wrong_theta.dacefit(CorrGauss, RegPoly1, &two, &lo2, &up2); }),
              "Wrong theta0 input!");
    EXPECT_TRUE(wrong_theta.sScaling.empty());
    EXPECT_EQ(wrong_theta.S, (std::vector<double>{0, 1, 2}));

    Kriging never_set;
    std::vector<double> none;
    EXPECT_EQ(captured([&] { never_set.dacefit(CorrGauss, RegPoly1, &none, &none, &none); }),
              "No design sites input!");
    EXPECT_THROW(never_set.predict({}), std::out_of_range);

    Kriging same_site;
    same_site.setInput(1, 3, {0, 1, 1}, {0, 1, 2});
    EXPECT_TRUE(
        contains(captured([&] { same_site.dacefit(CorrGauss, RegPoly1, &one, &lo1, &up1); }),
                 "Two sampling points are at the same position"));
    EXPECT_TRUE(same_site.gamma.empty());

    Kriging underdetermined;
    underdetermined.setInput(2, 3, {0, 0, 1, 0, 0, 1}, {1, 2, 3});
    const std::string out =
        captured([&] { underdetermined.dacefit(CorrGauss, RegPoly2, &two, &lo2, &up2); });
    EXPECT_TRUE(contains(out, "least squares problem is underdetermined!")) << out;
    EXPECT_TRUE(underdetermined.beta.empty());
}

// A constant coordinate gives a zero column in the linear regression: every
// evaluation fails, and the empty search result is not copied as a fit.
TEST(KrigingFit, SearchWithoutAnySuccessfulEvaluationLeavesModelUnfitted)
{
    Kriging model;
    model.setInput(2, 4, {0, 1, 1, 1, 2, 1, 3, 1}, {0, 1, 0, 1});
    std::vector<double> theta0{10.0, 10.0}, lo{0.1, 0.1}, up{20.0, 20.0};
    const std::string out =
        captured([&] { model.dacefit(CorrGauss, RegPoly1, &theta0, &lo, &up); });
    EXPECT_TRUE(contains(out,
                         "The F matrix is ill-conditioned. Check regression model.Bad parameter "
                         "region\nNo successful fit, the model is not fitted!"))
        << out;
    EXPECT_TRUE(model.beta.empty());
    EXPECT_TRUE(model.gamma.empty());
    EXPECT_THROW(model.predict({1.0, 1.0}), std::out_of_range);
}

TEST(KrigingFit, SmallMembersAndFiles)
{
    Kriging model;
    EXPECT_EQ(model.R_square(), 0.0);
    EXPECT_EQ(model.RMSE(), 0.0);
    EXPECT_EQ(captured([&] {
                  model.predictMultiPoints(3, {{1.0}, {2.0}});
              }),
              "The input point size is wrong!");

    const ombrelix_test::TempFolder folder;
    const std::filesystem::path& dir = folder.path();
    const std::string saved = (dir / "model.txt").string();
    model.saveModelParameters(saved);
    std::ifstream in(saved);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "m: 123\n");

    const std::string sampling = (dir / "sampling.txt").string();
    std::ofstream(sampling) << "header\nm: \n  3 sites\nother\nY: \nx\n";
    EXPECT_EQ(captured([&] { model.importSamplingDatafromFile(sampling); }), "  3 sites3x0");
    EXPECT_EQ(captured([&] { model.importSamplingDatafromFile((dir / "absent").string()); }),
              "open file failed.\n");
    EXPECT_EQ(captured([&] { model.saveModelParameters((dir / "no/such/dir").string()); }),
              "open file failed.\n");
    // The parameter import reads nothing and changes nothing.
    EXPECT_EQ(captured([&] { model.importKirgingParafromFile(sampling); }), "");
    EXPECT_EQ(model.m, 0);
}

TEST(KrigingFit, QRsolverPrintsTheThreeFactorsOnly)
{
    Kriging model(2, 3);
    const std::string out = captured([&] { model.QRsolver(); });
    EXPECT_EQ(out.rfind("A = \n0 1 2\n3 4 5\n6 7 8\n\nQ = \n", 0), 0u) << out;
    EXPECT_TRUE(contains(out, "\n\nR = \n")) << out;
    EXPECT_EQ(out.substr(out.size() - 2), "\n\n");
    EXPECT_EQ(model.m, 2);
}

// A search fixture: three collinear sites and their Para, m = P parameters.
Kriging::Para line_para(int m)
{
    Kriging::Para para;
    para.correlationType = CorrGauss;
    para.Y = {-1, 0, 1};
    para.F = {1, 1, 1};
    para.pairs = {0, 1, 0, 2, 1, 2};
    para.pairCount = 3;
    const double d[] = {-1, -2, -1};
    for (const double dq : d)
        for (int k = 0; k < m; ++k)
            para.differences.push_back(dq / m);
    return para;
}

TEST(KrigingSearch, StartSetsFactorsAndMovesStartsIntoTheBox)
{
    Kriging one(1, 3);
    captured([&] { one.start({10.0}, {0.1}, {20.0}, line_para(1)); });
    EXPECT_DOUBLE_EQ(one.stepFactors[0], std::pow(2.0, 1.0 / 3.0));
    EXPECT_EQ(one.theta, std::vector<double>{10.0});

    Kriging three(3, 3);
    captured([&] {
        three.start({30.0, 5.0, 2.0}, {0.1, 0.1, 2.0}, {20.0, 20.0, 2.0}, line_para(3));
    });
    EXPECT_DOUBLE_EQ(three.stepFactors[0], std::pow(2.0, 0.2));
    EXPECT_DOUBLE_EQ(three.stepFactors[1], std::pow(2.0, 0.4));
    EXPECT_EQ(three.stepFactors[2], 1.0);       // fixed by equal bounds
    EXPECT_NEAR(three.theta[0], 10.3134, 5e-5); // (0.1 * 20^7)^(1/8) to four decimals
    EXPECT_EQ(three.theta[1], 5.0);
    EXPECT_EQ(three.theta[2], 2.0);
    EXPECT_EQ(three.freeIndices, (std::vector<int>{0, 1}));
}

// With D = 4 (sqrt D = 2) in [0.1, 20]: a parameter on a bound gets one
// trial, moved into the box by sqrt D; one inside is first multiplied by D.
// Against f = +infinity the first finite trial is accepted; against the
// trial's own objective nothing is (equal is not better).
TEST(KrigingSearch, ExploreTriesBoundsOnceAndAcceptsOnlyStrictDecrease)
{
    struct ExploreCase {
        const char* label;
        double start, trial;
    };
    const ExploreCase cases[] = {
        {"at the upper bound", 20.0, 10.0},
        {"at the lower bound", 0.1, 0.2},
        {"inside", 3.0, 12.0},
    };
    const Kriging::Para para = line_para(1);
    for (const ExploreCase& c : cases) {
        SCOPED_TRACE(c.label);
        Kriging model(1, 3);
        model.stepFactors = {4.0};
        model.freeIndices = {0};
        model.lower = {0.1};
        model.upper = {20.0};
        const double at_trial = model.objFunc({c.trial}, para);
        EXPECT_EQ(model.explore({c.start}, std::numeric_limits<double>::infinity(), para),
                  at_trial);
        EXPECT_EQ(model.theta, std::vector<double>{c.trial});
        if (c.start == 0.1 || c.start == 20.0) {
            EXPECT_EQ(model.explore({c.start}, at_trial, para), at_trial);
            EXPECT_EQ(model.theta, std::vector<double>{c.start});
        }
    }
}

TEST(KrigingSearch, MoveWithoutChangeOnlyRotatesAndRaisesFactors)
{
    Kriging model(3, 3);
    model.stepFactors = {2.0, 3.0, 4.0};
    model.theta = {7.0, 7.0, 7.0};
    EXPECT_EQ(model.move({1, 2, 3}, {1, 2, 3}, 0.5, line_para(3)), 0.5);
    EXPECT_DOUBLE_EQ(model.stepFactors[0], std::pow(3.0, 0.2));
    EXPECT_DOUBLE_EQ(model.stepFactors[1], std::pow(4.0, 0.2));
    EXPECT_DOUBLE_EQ(model.stepFactors[2], std::pow(2.0, 0.2));
    EXPECT_EQ(model.theta, (std::vector<double>{7.0, 7.0, 7.0}));
}

TEST(KrigingSearch, BoxminReportsABadStartingRegion)
{
    Kriging model(1, 3);
    double result = 0.0;
    // A negative start within negative bounds makes R indefinite.
    const std::string out =
        captured([&] { result = model.boxmin({-5.0}, {-6.0}, {-4.0}, line_para(1)); });
    EXPECT_EQ(result, -1.0);
    EXPECT_TRUE(contains(out, "Bad parameter region\n")) << out;
}

} // namespace
