#!/usr/bin/python3
"""Draws a 2-D result as the README shows it: the magnitude of a cell vector
(its cells' values averaged onto the points) in colour, with contour lines of
a point scalar over it, written as a PNG. VTK renders off screen, but Debian's
build still needs an X display: run it under xvfb-run.

    xvfb-run -a docs/images/render-field.py RESULT.vtk VECTOR SCALAR TITLE OUT.png
"""
import sys

import vtkmodules.vtkRenderingFreeType  # noqa: F401 (text of the colour bar)
import vtkmodules.vtkRenderingOpenGL2  # noqa: F401 (the render window)
from vtkmodules.vtkFiltersCore import vtkArrayCalculator, vtkCellDataToPointData, vtkContourFilter
from vtkmodules.vtkIOImage import vtkPNGWriter
from vtkmodules.vtkIOLegacy import vtkUnstructuredGridReader
from vtkmodules.vtkRenderingAnnotation import vtkScalarBarActor
from vtkmodules.vtkRenderingCore import (vtkActor, vtkColorTransferFunction, vtkDataSetMapper,
                                         vtkPolyDataMapper, vtkRenderer, vtkRenderWindow,
                                         vtkWindowToImageFilter)

# Viridis at five stops: dark blue at the smallest value, yellow at the largest.
VIRIDIS = [(0.0, (0.267, 0.005, 0.329)), (0.25, (0.229, 0.322, 0.546)), (0.5, (0.128, 0.567, 0.551)),
           (0.75, (0.369, 0.789, 0.383)), (1.0, (0.993, 0.906, 0.144))]
CONTOURS = 24
SIZE = (720, 560)
BAR_STRIP = 0.17  # the colour bar's share of the picture's width


def read_points(path):
    reader = vtkUnstructuredGridReader()
    reader.SetFileName(path)
    reader.ReadAllScalarsOn()
    reader.ReadAllVectorsOn()
    to_points = vtkCellDataToPointData()
    to_points.SetInputConnection(reader.GetOutputPort())
    to_points.Update()
    return to_points.GetOutput()


def magnitude(grid, vector):
    calculator = vtkArrayCalculator()
    calculator.SetInputData(grid)
    calculator.SetAttributeTypeToPointData()
    calculator.AddVectorArrayName(vector)
    calculator.SetFunction("mag(%s)" % vector)
    calculator.SetResultArrayName("magnitude")
    calculator.Update()
    return calculator.GetOutput()


def main(path, vector, scalar, title, out):
    grid = magnitude(read_points(path), vector)
    if grid.GetNumberOfPoints() == 0 or grid.GetPointData().GetArray(scalar) is None:
        sys.exit("%s: no points or no point array %s" % (path, scalar))
    low, high = grid.GetPointData().GetArray("magnitude").GetRange()
    colours = vtkColorTransferFunction()
    for t, rgb in VIRIDIS:
        colours.AddRGBPoint(low + t * (high - low), *rgb)
    field = vtkDataSetMapper()
    field.SetInputData(grid)
    field.SetScalarModeToUsePointFieldData()
    field.SelectColorArray("magnitude")
    field.SetLookupTable(colours)
    field.SetScalarRange(low, high)
    lines = vtkContourFilter()
    lines.SetInputData(grid)
    lines.SetInputArrayToProcess(0, 0, 0, 0, scalar)
    lines.GenerateValues(CONTOURS, *grid.GetPointData().GetArray(scalar).GetRange())
    line_mapper = vtkPolyDataMapper()
    line_mapper.SetInputConnection(lines.GetOutputPort())
    line_mapper.ScalarVisibilityOff()
    renderer = vtkRenderer()
    renderer.SetBackground(1, 1, 1)
    for mapper in (field, line_mapper):
        actor = vtkActor()
        actor.SetMapper(mapper)
        renderer.AddActor(actor)
    actor.GetProperty().SetColor(1, 1, 1)
    actor.GetProperty().SetLineWidth(1.5)
    bar = vtkScalarBarActor()
    bar.SetLookupTable(colours)
    bar.SetTitle(title)
    bar.SetNumberOfLabels(5)
    bar.SetVerticalTitleSeparation(10)
    bar.SetWidth(0.6)
    bar.SetHeight(0.7)
    bar.SetPosition(0.1, 0.12)
    for text in (bar.GetTitleTextProperty(), bar.GetLabelTextProperty()):
        text.SetColor(0.1, 0.1, 0.1)
        text.ItalicOff()
    # The model on the left, the colour bar in a strip of its own on the right.
    renderer.SetViewport(0.0, 0.0, 1.0 - BAR_STRIP, 1.0)
    legend = vtkRenderer()
    legend.SetBackground(1, 1, 1)
    legend.SetViewport(1.0 - BAR_STRIP, 0.0, 1.0, 1.0)
    legend.AddActor2D(bar)
    window = vtkRenderWindow()
    window.SetOffScreenRendering(1)
    window.SetSize(*SIZE)
    window.AddRenderer(renderer)
    window.AddRenderer(legend)
    renderer.ResetCamera()
    renderer.GetActiveCamera().Zoom(1.3)
    window.Render()
    image = vtkWindowToImageFilter()
    image.SetInput(window)
    writer = vtkPNGWriter()
    writer.SetFileName(out)
    writer.SetInputConnection(image.GetOutputPort())
    writer.Write()


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    main(*sys.argv[1:])
