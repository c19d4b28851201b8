// A dense vector of doubles that owns its storage (or is a proxy onto
// another's storage, which it never frees).
#pragma once

inline namespace shapel {

template <class scalar> class fullVector;

template <> class fullVector<double> {
public:
    int _r = 0;
    double* _data = nullptr;
    bool _ownData = true;

    fullVector() = default;
    explicit fullVector(int r);
    // A proxy onto n values at data (not owned).
    fullVector(double* data, int n) : _r(n), _data(data), _ownData(false) {}
    fullVector(const fullVector& other);
    fullVector& operator=(const fullVector& other);
    ~fullVector();

    int size() const { return _r; }
    double* getDataPtr() { return _data; }
    const double* getDataPtr() const { return _data; }
    double operator()(int i) const { return _data[i]; }
    double& operator()(int i) { return _data[i]; }
};

} // namespace shapel
