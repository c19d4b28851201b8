// The arrows of a vector field in a render context: one instanced arrow per
// sample through the toolkit's glyph mapper, centred on its sample, along
// its direction, its length in world units, coloured through the result's
// colour map by the sample's colour value, without lighting.
import "@kitware/vtk.js/Rendering/OpenGL/Glyph3DMapper";
import vtkDataArray from "@kitware/vtk.js/Common/Core/DataArray";
import vtkPolyData from "@kitware/vtk.js/Common/DataModel/PolyData";
import vtkArrowSource from "@kitware/vtk.js/Filters/Sources/ArrowSource";
import vtkActor from "@kitware/vtk.js/Rendering/Core/Actor";
import vtkColorTransferFunction from "@kitware/vtk.js/Rendering/Core/ColorTransferFunction";
import vtkGlyph3DMapper from "@kitware/vtk.js/Rendering/Core/Glyph3DMapper";
import { ColorMode, ScalarMode } from "@kitware/vtk.js/Rendering/Core/Mapper/Constants";
import type vtkRenderer from "@kitware/vtk.js/Rendering/Core/Renderer";
import { applyFieldColors, type LookupTableLike } from "./colorMaps";
import { GLYPH_SCALAR } from "./fieldDescriptors";
import type { GlyphSamples } from "./glyphSamples";

const DIRECTION_ARRAY = "glyph_direction";
const LENGTH_ARRAY = "glyph_length";
const TIP_LENGTH = 0.35;

export interface GlyphColoring {
  colormap: string;
  range: [number, number];
  logScale: boolean;
}

/** The toolkit's arrow of length 1 along +x, moved so that its middle sits on the origin. */
function centredArrow() {
  const source = vtkArrowSource.newInstance({ tipLength: TIP_LENGTH, tipRadius: 0.12, shaftRadius: 0.04, tipResolution: 12, shaftResolution: 12 });
  const arrow = source.getOutputData();
  const points = arrow.getPoints().getData() as Float32Array | Float64Array;
  // The source spans x from −0.5 + t/2 to 0.5 + t/2 for a tip of length t.
  for (let i = 0; i < points.length; i += 3) points[i] -= TIP_LENGTH / 2;
  arrow.getPoints().modified();
  return arrow;
}

/** The samples as the glyph mapper's input: one point each with direction, length and colour value. */
export function glyphInput(samples: GlyphSamples) {
  const data = vtkPolyData.newInstance();
  data.getPoints().setData(samples.positions, 3);
  const pointData = data.getPointData();
  pointData.addArray(vtkDataArray.newInstance({ name: DIRECTION_ARRAY, numberOfComponents: 3, values: samples.directions }));
  pointData.addArray(vtkDataArray.newInstance({ name: LENGTH_ARRAY, numberOfComponents: 1, values: samples.lengths }));
  pointData.addArray(vtkDataArray.newInstance({ name: GLYPH_SCALAR, numberOfComponents: 1, values: samples.colorValues }));
  return data;
}

export class GlyphLayer {
  private readonly mapper = vtkGlyph3DMapper.newInstance();
  private readonly actor = vtkActor.newInstance();
  private readonly table = vtkColorTransferFunction.newInstance();
  private shown = false;
  private coloringKey = "";

  constructor(private readonly renderer: ReturnType<typeof vtkRenderer.newInstance>) {
    this.mapper.setInputData(centredArrow(), 1);
    this.mapper.setOrientationArray(DIRECTION_ARRAY);
    this.mapper.setOrientationModeToDirection();
    this.mapper.setScaleArray(LENGTH_ARRAY);
    this.mapper.setScaleModeToScaleByMagnitude();
    this.mapper.setScaleFactor(1);
    this.mapper.setLookupTable(this.table);
    this.mapper.setUseLookupTableScalarRange(true);
    this.mapper.setColorMode(ColorMode.MAP_SCALARS);
    this.mapper.setScalarMode(ScalarMode.USE_POINT_FIELD_DATA);
    this.mapper.setColorByArrayName(GLYPH_SCALAR);
    this.mapper.setScalarVisibility(true);
    this.actor.setMapper(this.mapper);
    this.actor.setPickable(false);
    this.actor.getProperty().setLighting(false);
  }

  get visible(): boolean {
    return this.shown;
  }

  /** New arrows, or none. */
  setSamples(samples: GlyphSamples | null): void {
    if (!samples || samples.count === 0) {
      this.hide();
      return;
    }
    this.mapper.setInputData(glyphInput(samples), 0);
    if (!this.shown) this.renderer.addActor(this.actor);
    this.shown = true;
  }

  /** The colour map and range (kept while they do not change). */
  setColoring(coloring: GlyphColoring): void {
    const key = JSON.stringify(coloring);
    if (key === this.coloringKey) return;
    this.coloringKey = key;
    applyFieldColors(this.table as unknown as LookupTableLike, coloring.colormap, coloring.range, coloring.logScale);
    this.mapper.modified();
  }

  hide(): void {
    if (this.shown) this.renderer.removeActor(this.actor);
    this.shown = false;
  }

  dispose(): void {
    this.hide();
    this.mapper.delete();
    this.actor.delete();
    this.table.delete();
  }
}
