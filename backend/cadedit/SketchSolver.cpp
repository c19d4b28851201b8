// The 2-D sketch solver: residuals on coordinates divided by the sketch's
// scale, a forward-difference Jacobian, Levenberg steps solved by dense
// Gaussian elimination, and the rank of the final Jacobian.
#include "SketchSolver.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace kor::cadedit {

namespace {

// Stands in for the residual when an arc has no usable circle. It is large enough that a trial
// step into such a state loses against one with a circle, and a sketch that ends there fails the
// final limit.
constexpr double kNoCircle = 1000000;

struct KindInfo {
    // How many vertex indexes a constraint of this kind must list. Radius and diameter need none
    // because they refer to a segment through Arc; tangent uses Arc as well as the two ends of a
    // line.
    std::size_t points;
};

const std::map<std::string, KindInfo, std::less<>> kKinds = {
    {"coincident", {2}}, {"horizontal", {2}}, {"vertical", {2}},      {"distance", {2}},
    {"fixed", {1}},      {"parallel", {4}},   {"perpendicular", {4}}, {"radius", {0}},
    {"diameter", {0}},   {"tangent", {2}},
};

struct Circle {
    bool ok = false;
    double cx = 0, cy = 0, r = 0;
};

// Holds references to the vectors passed to SolveSketch, so it must not outlive that call. The
// unknowns u are the n vertices divided by s, with x of vertex i at 2i and y at 2i + 1.
struct Problem {
    const std::vector<SketchSegment>& segments;
    const std::vector<Constraint>& constraints;
    std::size_t n;
    double s;

    double x(const std::vector<double>& u, std::int64_t i) const
    {
        return u[2 * static_cast<std::size_t>(i)];
    }
    double y(const std::vector<double>& u, std::int64_t i) const
    {
        return u[2 * static_cast<std::size_t>(i) + 1];
    }

    // sketchArcCircle: the circle through the arc's start, end and the fixed
    // "through" point, on scaled coordinates.
    Circle sketchArcCircle(const std::vector<double>& u, std::int64_t arc) const
    {
        // An arc runs from the vertex with its own index to the next one, wrapping at the end:
        // with n = 4, arc 3 ends at vertex 0.
        const std::int64_t q = (arc + 1) % static_cast<std::int64_t>(n);
        const double px = x(u, arc), py = y(u, arc), qx = x(u, q), qy = y(u, q);
        // Dereferenced without a test, since SolveSketch refuses constraints whose segment has no
        // through point before it builds the Problem.
        const Point& t = *segments[static_cast<std::size_t>(arc)].Through;
        const double tx = t.X / s, ty = t.Y / s;
        // Becomes zero when the three points lie on one line. For p = (0, 0), q = (1, 0) and t =
        // (0.5, 0.5), d is -1, and the formulas below give the center (0.5, 0) and radius 0.5.
        const double d = 2 * (qx * (py - ty) + px * (ty - qy) + tx * (qy - py));
        if (std::abs(d) < 1e-14)
            return {};
        const double sp = px * px + py * py, sq = qx * qx + qy * qy, st = tx * tx + ty * ty;
        Circle c;
        c.ok = true;
        c.cx = ((py - ty) * sq + (qy - py) * st + (ty - qy) * sp) / d;
        c.cy = ((tx - px) * sq + (px - qx) * st + (qx - tx) * sp) / d;
        c.r = std::hypot(px - c.cx, py - c.cy);
        return c;
    }

    // Adds two rows for "coincident" and "fixed" and one for every other kind, also when there is
    // no circle. The number of rows thus never depends on u, which sketchJacobian needs to
    // subtract two results row by row.
    void residuals(const std::vector<double>& u, std::vector<double>& r) const
    {
        r.clear();
        for (const Constraint& c : constraints) {
            const auto& p = c.Points;
            const std::string& k = c.Kind;
            if (k == "coincident") {
                r.push_back(x(u, p[1]) - x(u, p[0]));
                r.push_back(y(u, p[1]) - y(u, p[0]));
            } else if (k == "horizontal") {
                r.push_back(y(u, p[1]) - y(u, p[0]));
            } else if (k == "vertical") {
                r.push_back(x(u, p[1]) - x(u, p[0]));
            } else if (k == "distance") {
                // Coordinates are already divided by s, so the wanted length must be too.
                r.push_back(std::hypot(x(u, p[1]) - x(u, p[0]), y(u, p[1]) - y(u, p[0])) -
                            c.Value / s);
            } else if (k == "fixed") {
                r.push_back(x(u, p[0]) - c.Position.X / s);
                r.push_back(y(u, p[0]) - c.Position.Y / s);
            } else if (k == "parallel" || k == "perpendicular") {
                const double ax = x(u, p[1]) - x(u, p[0]), ay = y(u, p[1]) - y(u, p[0]);
                const double bx = x(u, p[3]) - x(u, p[2]), by = y(u, p[3]) - y(u, p[2]);
                // Dividing by both lengths makes the residual the sine or cosine of the angle
                // between the lines, independent of their size. The floor prevents a division by
                // zero; a zero-length line then gives 0 and looks satisfied, which is why
                // SolveSketch checks the lengths afterwards.
                const double norm = std::max(std::hypot(ax, ay) * std::hypot(bx, by), 1e-14);
                r.push_back((k == "parallel" ? ax * by - ay * bx : ax * bx + ay * by) / norm);
            } else {
                const Circle circle = sketchArcCircle(u, c.Arc);
                if (!circle.ok) {
                    r.push_back(kNoCircle);
                } else if (k == "radius") {
                    r.push_back(circle.r - c.Value / s);
                } else if (k == "diameter") {
                    r.push_back(2 * circle.r - c.Value / s);
                } else { // tangent
                    const std::int64_t end = (c.Arc + 1) % static_cast<std::int64_t>(n);
                    // Picks the end of the line that lies on the arc. If it is not p[1], it must
                    // be p[0], because SolveSketch refuses a tangent that touches neither end of
                    // the arc.
                    const std::int64_t h = (p[1] == c.Arc || p[1] == end) ? p[1] : p[0];
                    const double lx = x(u, p[1]) - x(u, p[0]), ly = y(u, p[1]) - y(u, p[0]);
                    const double denom = circle.r * std::hypot(lx, ly);
                    if (denom < 1e-14)
                        r.push_back(kNoCircle);
                    else
                        r.push_back(((x(u, h) - circle.cx) * lx + (y(u, h) - circle.cy) * ly) /
                                    denom);
                }
            }
        }
    }
};

double sumOfSquares(const std::vector<double>& r)
{
    double e = 0;
    for (double v : r)
        e += v * v;
    return e;
}

// Column j of the result is the forward difference along variable j; rows
// are the residuals. Stored row-major, m rows by 2N columns.
void sketchJacobian(const Problem& pb, const std::vector<double>& u, const std::vector<double>& r0,
                    std::vector<double>& jac)
{
    const std::size_t m = r0.size(), cols = u.size();
    jac.assign(m * cols, 0);
    std::vector<double> shifted = u, r;
    for (std::size_t j = 0; j < cols; ++j) {
        // The step grows with the variable once its size exceeds 1, so the shift is not lost in
        // rounding.
        const double h = 1e-7 * std::max(1.0, std::abs(u[j]));
        shifted[j] = u[j] + h;
        pb.residuals(shifted, r);
        // Restored from u, not by subtracting h, so no rounding error is carried into the next
        // column.
        shifted[j] = u[j];
        for (std::size_t i = 0; i < m; ++i)
            jac[i * cols + j] = (r[i] - r0[i]) / h;
    }
}

// Gaussian elimination with partial pivoting (first row on ties), then back
// substitution; a is n by n row-major and is destroyed.
std::vector<double> solveLinear(std::vector<double> a, std::vector<double> b, std::size_t n)
{
    // For rows (0, 2) and (4, 2) with b = (2, 6), the zero forces a swap. Back substitution then
    // gives x[1] = 2 / 2 = 1 and x[0] = (6 - 2) / 4 = 1.
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t pivot = i;
        for (std::size_t j = i + 1; j < n; ++j)
            if (std::abs(a[j * n + i]) > std::abs(a[pivot * n + i]))
                pivot = j;
        if (pivot != i) {
            std::swap_ranges(a.begin() + static_cast<std::ptrdiff_t>(i * n),
                             a.begin() + static_cast<std::ptrdiff_t>((i + 1) * n),
                             a.begin() + static_cast<std::ptrdiff_t>(pivot * n));
            // The right side has to follow the row swap, or the equations would get each other's
            // values.
            std::swap(b[i], b[pivot]);
        }
        for (std::size_t j = i + 1; j < n; ++j) {
            const double f = a[j * n + i] / a[i * n + i];
            if (f == 0)
                continue;
            for (std::size_t k = i; k < n; ++k)
                a[j * n + k] -= f * a[i * n + k];
            b[j] -= f * b[i];
        }
    }
    std::vector<double> x(n, 0);
    for (std::size_t i = n; i-- > 0;) {
        double sum = b[i];
        for (std::size_t k = i + 1; k < n; ++k)
            sum -= a[i * n + k] * x[k];
        // Relies on a nonzero pivot. SolveSketch provides for that by adding a positive lambda to
        // the diagonal.
        x[i] = sum / a[i * n + i];
    }
    return x;
}

// Rank by elimination over the columns, pivoting among the unused rows.
std::int64_t matrixRank(std::vector<double> a, std::size_t rows, std::size_t cols)
{
    std::vector<bool> used(rows, false);
    std::int64_t rank = 0;
    for (std::size_t c = 0; c < cols && static_cast<std::size_t>(rank) < rows; ++c) {
        std::size_t pivot = rows;
        double best = 0;
        for (std::size_t r = 0; r < rows; ++r)
            if (!used[r] && (pivot == rows || std::abs(a[r * cols + c]) > best)) {
                pivot = r;
                best = std::abs(a[r * cols + c]);
            }
        // Leftovers below this limit, such as small errors of the finite differences, do not count
        // as independent. Rows (1, 0) and (2, 0) give rank 1: after the first column nothing
        // remains in the second.
        if (pivot == rows || best < 1e-6)
            continue;
        used[pivot] = true;
        ++rank;
        for (std::size_t r = 0; r < rows; ++r) {
            if (used[r])
                continue;
            const double f = a[r * cols + c] / a[pivot * cols + c];
            for (std::size_t k = c; k < cols; ++k)
                a[r * cols + k] -= f * a[pivot * cols + k];
        }
    }
    return rank;
}

Error sketchError(const std::string& text)
{
    return Error::make(text);
}

} // namespace

Result<SketchSolution> SolveSketch(const std::vector<SketchSegment>& segments,
                                   const std::vector<Point>& points,
                                   const std::vector<Constraint>& constraints)
{
    const std::size_t n = points.size();
    if (n < 2)
        return {{}, sketchError("草图至少需要两个顶点")};
    if (n > kMaxSketchPoints)
        return {{},
                sketchError("草图顶点数量不能超过 " + std::to_string(kMaxSketchPoints) + " 个")};
    // Starts at 1, so small sketches are not enlarged and the division never meets a zero.
    double s = 1;
    for (const Point& p : points) {
        if (!std::isfinite(p.X) || !std::isfinite(p.Y))
            return {{}, sketchError("草图坐标必须有限")};
        s = std::max({s, std::abs(p.X), std::abs(p.Y)});
    }
    for (const Constraint& c : constraints) {
        const auto kind = kKinds.find(c.Kind);
        if (kind == kKinds.end())
            return {{}, sketchError("不支持的草图约束 " + c.Kind)};
        if (c.Points.size() != kind->second.points)
            return {{}, sketchError("约束 " + c.Kind + " 的顶点数量无效")};
        for (std::int64_t i : c.Points)
            if (i < 0 || static_cast<std::size_t>(i) >= n)
                return {{}, sketchError("约束引用了不存在的顶点")};
        // Written as !(value > 0) so that NaN is refused together with zero and negative values.
        if ((c.Kind == "distance" || c.Kind == "radius" || c.Kind == "diameter") && !(c.Value > 0))
            return {{}, sketchError("距离必须大于零")};
        if (c.Kind == "radius" || c.Kind == "diameter" || c.Kind == "tangent") {
            // The index must be valid both as a segment and as a vertex, since the arc starts at
            // the vertex of the same number. The range tests come first because the later ones
            // index segments.
            if (c.Arc < 0 || static_cast<std::size_t>(c.Arc) >= segments.size() ||
                static_cast<std::size_t>(c.Arc) >= n ||
                segments[static_cast<std::size_t>(c.Arc)].Kind != "arc" ||
                !segments[static_cast<std::size_t>(c.Arc)].Through)
                return {{}, sketchError("约束必须引用一个有效的三点圆弧段")};
        }
        if (c.Kind == "tangent") {
            const std::int64_t end = (c.Arc + 1) % static_cast<std::int64_t>(n);
            const bool touches = c.Points[0] == c.Arc || c.Points[0] == end ||
                                 c.Points[1] == c.Arc || c.Points[1] == end;
            if (!touches)
                return {{}, sketchError("相切直线必须连接圆弧端点")};
        }
        // Dimensions count towards the scale as well. With coordinates up to 10 and a distance of
        // 50, s becomes 50 and the scaled target length is 1.
        if (std::isfinite(c.Value))
            s = std::max(s, std::abs(c.Value));
    }

    // Built only now because it copies s, which the constraint loop above may still raise.
    const Problem pb{segments, constraints, n, s};
    const std::size_t vars = 2 * n;
    std::vector<double> u(vars);
    for (std::size_t i = 0; i < n; ++i) {
        u[2 * i] = points[i].X / s;
        u[2 * i + 1] = points[i].Y / s;
    }

    std::vector<double> r, trial, rTrial, jac;
    double lambda = 1e-5;
    for (int iter = 0; iter < 150; ++iter) {
        pb.residuals(u, r);
        const double e = sumOfSquares(r);
        // Corresponds to a residual norm of 1e-9, well inside the limit of 1e-7 that each residual
        // must meet after the loop.
        if (e < 1e-18)
            break;
        sketchJacobian(pb, u, r, jac);
        const std::size_t m = r.size();
        std::vector<double> normal(vars * vars, 0), rhs(vars, 0);
        // A row depends on few variables, for example four for a distance, so only its nonzero
        // entries are multiplied out.
        std::vector<std::size_t> nonzero;
        for (std::size_t i = 0; i < m; ++i) {
            const double* row = &jac[i * vars];
            nonzero.clear();
            for (std::size_t a = 0; a < vars; ++a)
                if (row[a] != 0)
                    nonzero.push_back(a);
            for (std::size_t a : nonzero) {
                // Builds the normal equations: the Jacobian's transpose times itself on the left,
                // and minus the transpose times the residuals on the right.
                rhs[a] -= row[a] * r[i];
                for (std::size_t b : nonzero)
                    normal[a * vars + b] += row[a] * row[b];
            }
        }
        // Damping keeps the system solvable when the sketch is not fully constrained. A vertex
        // that no constraint touches has only lambda in its rows and 0 on the right, so it stays
        // where it is.
        for (std::size_t a = 0; a < vars; ++a)
            normal[a * vars + a] += lambda;
        const std::vector<double> delta = solveLinear(std::move(normal), std::move(rhs), vars);
        trial = u;
        for (std::size_t a = 0; a < vars; ++a)
            trial[a] += delta[a];
        pb.residuals(trial, rTrial);
        // A step is kept only if it lowers the error; a NaN sum compares false and is rejected
        // too. Success cuts lambda to a third for bolder steps, and failure raises it tenfold and
        // retries from the same u.
        if (sumOfSquares(rTrial) < e) {
            u.swap(trial);
            lambda = std::max(lambda / 3, 1e-12);
        } else {
            lambda *= 10;
            if (lambda > 1e12)
                break;
        }
    }
    // Computed again because the last accepted step may have changed u after r was filled.
    pb.residuals(u, r);
    for (double v : r)
        if (!(std::abs(v) <= 1e-7))
            return {{}, sketchError("草图约束冲突或无法收敛，请检查尺寸和约束")};

    SketchSolution out;
    out.Points.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        out.Points[i] = {u[2 * i] * s, u[2 * i + 1] * s};
    for (const Constraint& c : constraints) {
        if (c.Kind != "parallel" && c.Kind != "perpendicular")
            continue;
        auto length = [&](std::int64_t a, std::int64_t b) {
            const Point& pa = out.Points[static_cast<std::size_t>(a)];
            const Point& pb2 = out.Points[static_cast<std::size_t>(b)];
            return std::hypot(pb2.X - pa.X, pb2.Y - pa.Y);
        };
        // Lengths are measured after scaling back, in sketch units. A collapsed line would meet
        // its direction constraint without having a direction.
        if (length(c.Points[0], c.Points[1]) < 1e-7 || length(c.Points[2], c.Points[3]) < 1e-7)
            return {{}, sketchError("方向约束不能作用于零长度线段")};
    }
    std::int64_t rank = 0;
    if (!r.empty()) {
        // The Jacobian left from the loop may belong to an earlier u, or not exist at all if the
        // first residuals were already small enough.
        sketchJacobian(pb, u, r, jac);
        rank = matrixRank(std::move(jac), r.size(), vars);
    }
    // Two points with one "horizontal" constraint have 4 variables and rank 1, which leaves 3
    // degrees of freedom. Repeating the same constraint adds a row but no rank, so the result
    // stays 3.
    out.DegreesOfFreedom = static_cast<std::int64_t>(vars) - rank;
    return {std::move(out), Error()};
}

} // namespace kor::cadedit
