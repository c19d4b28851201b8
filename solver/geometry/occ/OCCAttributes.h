// Per-shape data of the OpenCASCADE back end: a prescribed mesh size (1e22
// for none), a label and a colour, with a source dimension and shape that
// copies carry. The attribute index owns the records.
#pragma once

#include <TopoDS_Shape.hxx>

#include <string>
#include <vector>

inline namespace shapel {

class OCCAttributes {
public:
    static constexpr double kNoMeshSize = 1e22;

    OCCAttributes() = default;
    OCCAttributes(int dim, const TopoDS_Shape& shape) : _dim(dim), _shape(shape) {}
    OCCAttributes(int dim, const TopoDS_Shape& shape, double size)
        : _dim(dim), _shape(shape), _meshSize(size)
    {
    }
    OCCAttributes(int dim, const TopoDS_Shape& shape, const std::string& label)
        : _dim(dim), _shape(shape), _label(label)
    {
    }
    // The colour is (r, g, b, a), with extra appended when it is not 0.
    OCCAttributes(int dim, const TopoDS_Shape& shape, double r, double g, double b, double a,
                  int extra)
        : _dim(dim), _shape(shape), _color{r, g, b, a}
    {
        if (extra)
            _color.push_back(static_cast<double>(extra));
    }
    OCCAttributes(const OCCAttributes&) = default;
    OCCAttributes& operator=(const OCCAttributes&) = default;

    int getDim() const { return _dim; }
    TopoDS_Shape getShape() const { return _shape; }
    double getMeshSize() const { return _meshSize; }
    int getSourceDim() const { return _sourceDim; }
    TopoDS_Shape getSourceShape() const { return _sourceShape; }
    const std::string& getLabel() const { return _label; }
    const std::vector<double>& getColor() const { return _color; }

private:
    int _dim = -1;
    TopoDS_Shape _shape;
    double _meshSize = kNoMeshSize;
    int _sourceDim = -1;
    TopoDS_Shape _sourceShape;
    std::string _label;
    std::vector<double> _color;
};

} // namespace shapel
