// A point evaluated on a geometry entity: its position, the entity, its
// parameters (-1 when not given) and whether the evaluation succeeded.
#pragma once

#include <cmath>

// Holds plain values and one borrowed entity pointer, which is never freed here. The constructors
// differ only in how many parameters they fill. Each point starts out marked as successful, so an
// evaluation that fails has to call setNoSuccess itself, and readers ask succeeded before relying
// on the coordinates.
inline namespace shapel {

class GEntity;

class GPoint {
public:
    double X = 0.0, Y = 0.0, Z = 0.0;
    const GEntity* e = nullptr;
    // A single parameter fills only the first slot: a point at 0.5 holds {0.5, -1}. A genuine
    // parameter of -1 looks the same as one not given.
    double par[2] = {-1.0, -1.0};
    bool success = true;

    GPoint(double x = 0, double y = 0, double z = 0, const GEntity* onwhat = nullptr)
        : X(x), Y(y), Z(z), e(onwhat)
    {
    }
    GPoint(double x, double y, double z, const GEntity* onwhat, double p)
        : X(x), Y(y), Z(z), e(onwhat), par{p, -1.0}
    {
    }
    GPoint(double x, double y, double z, const GEntity* onwhat, double u, double v)
        : X(x), Y(y), Z(z), e(onwhat), par{u, v}
    {
    }
    GPoint(double x, double y, double z, const GEntity* onwhat, const double p[2])
        : X(x), Y(y), Z(z), e(onwhat), par{p[0], p[1]}
    {
    }
    GPoint(const GPoint&) = default;
    GPoint(GPoint&&) = default;
    GPoint& operator=(const GPoint&) = default;
    GPoint& operator=(GPoint&&) = default;

    double x() const { return X; }
    double y() const { return Y; }
    double z() const { return Z; }
    double& x() { return X; }
    double& y() { return Y; }
    double& z() { return Z; }
    double u() const { return par[0]; }
    double v() const { return par[1]; }
    const GEntity* g() const { return e; }
    bool succeeded() const { return success; }
    // Returns the value just assigned, so the result is false every time.
    bool setNoSuccess() { return success = false; }
    double distance(GPoint& p) const
    {
        const double dx = X - p.X, dy = Y - p.Y, dz = Z - p.Z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
};

} // namespace shapel
