// The colour legend at the right of the viewport: the field's title and unit,
// the deformation line, then either the constant value with its colour or
// five ticks beside the map's bar, and the data kind below. It keeps within
// the 100 px the camera fit leaves free at the right: the title wraps after
// its underscores, and a word too long for the line takes a smaller font.
import { observer } from "mobx-react-lite";
import { Fragment } from "react";
import { appStore } from "../stores/appStore";
import { useT } from "../i18n/useT";
import { colorAt, colorMapGradient, DEFAULT_COLOR_MAP, formatLegendValue, legendTickLabels } from "./colorMaps";
import { MAGNITUDE_PREFIX, type FieldDescriptor } from "./fieldDescriptors";
import { viewerText } from "./viewerTexts";

export interface ColorLegendProps {
  field: Pick<FieldDescriptor, "name" | "dataType" | "unit" | "location" | "description">;
  range: [number, number];
  colormapId?: string;
  logScale?: boolean;
  component?: number;
  smooth?: boolean;
  deformationFactor?: number | null;
}

const AXES = ["X", "Y", "Z"];

/** "|E|" for a vector's magnitude, "E · X" for a component, a scalar's own name. */
export function legendTitle(field: Pick<FieldDescriptor, "name" | "dataType">, component = -1): string {
  if (field.dataType !== "vector") return field.name;
  const plain = field.name.startsWith(MAGNITUDE_PREFIX) ? field.name.slice(MAGNITUDE_PREFIX.length) : field.name;
  return component >= 0 && component < 3 ? `${plain} · ${AXES[component]}` : `|${plain}|`;
}

/** The title with a line-break chance after each underscore ("Displacement_" | "Field"). */
function titleWithBreaks(title: string) {
  const parts = title.split(/(?<=_)/);
  return parts.map((part, i) => (
    <Fragment key={i}>
      {part}
      {i < parts.length - 1 && <wbr />}
    </Fragment>
  ));
}

/** The title's font: 11 px while its longest unbroken piece fits the card's 80 px, else smaller. */
export function legendTitleSize(title: string): string {
  const longest = Math.max(0, ...title.split(/\s+|(?<=_)/).map((piece) => piece.length));
  return longest <= 11 ? "text-[11px]" : longest <= 12 ? "text-[10px]" : "text-[9px]";
}

/** Five tick values from the top (max) to the bottom (min): linear, or geometric with log scale on a positive range. */
export function legendTicks([min, max]: [number, number], logScale = false): number[] {
  const geometric = logScale && min > 0 && max > min;
  return [1, 0.75, 0.5, 0.25, 0].map((f) => (geometric ? min * Math.pow(max / min, f) : min + (max - min) * f));
}

/** A range that is one value (finite, min = max). */
export const isConstantRange = ([min, max]: [number, number]) => Number.isFinite(min) && min === max;

export const ColorLegend = observer(function ColorLegend({ field, range, colormapId = DEFAULT_COLOR_MAP, logScale = false, component = -1, smooth = false, deformationFactor = null }: ColorLegendProps) {
  const t = useT();
  const language = appStore.ui.language;
  const [min, max] = range;
  const unit = field.unit ? ` ${field.unit}` : "";
  const title = legendTitle(field, component);
  const constant = isConstantRange(range);
  const footer = [t(smooth && field.location === "cell" ? "cae.field.smooth" : field.location === "cell" ? "cae.field.cellData" : "cae.field.pointData")];
  if (logScale && !constant) footer.push(t("cae.field.logScale"));
  return (
    <div
      className="kor-card pointer-events-auto flex w-[96px] flex-col gap-1 px-2 py-2 text-[11px] leading-tight shadow-panel"
      data-testid="color-legend"
      data-colormap={colormapId}
      data-min={min}
      data-max={max}
    >
      <div className={`break-words font-semibold text-ink ${legendTitleSize(title)}`} title={field.description}>
        <span data-testid="legend-field">{titleWithBreaks(title)}</span>
        {field.unit && " "}
        {field.unit && <span className="font-normal text-ink-dim" data-testid="legend-unit">{`(${field.unit})`}</span>}
      </div>
      {deformationFactor !== null && Number.isFinite(deformationFactor) && (
        <div className="text-ink-dim" data-testid="legend-deformation">
          <div>{`${viewerText(language, "deformationFactor")}${Number(deformationFactor.toPrecision(4))}`}</div>
          <div>{viewerText(language, "trueDisplacement")}</div>
        </div>
      )}
      {constant ? (
        <div className="flex flex-col gap-1" data-testid="legend-uniform">
          <span className="text-ink-dim">{viewerText(language, "constantValue").trim()}</span>
          <div className="flex items-center gap-1">
            <div className="h-5 w-5 shrink-0 rounded-sm border border-line" style={{ backgroundColor: `rgb(${colorAt(colormapId, min, min, max).join(",")})` }} />
            <span className="break-all font-mono text-ink" data-testid="legend-value">{`${formatLegendValue(min)}${unit}`}</span>
          </div>
        </div>
      ) : (
        <div className="flex items-stretch gap-1">
          <div className="h-[220px] w-5 shrink-0 rounded-sm border border-line" style={{ backgroundImage: colorMapGradient(colormapId, "to top") }} />
          <div className="flex min-w-0 flex-col justify-between font-mono text-ink" data-testid="legend-ticks">
            {legendTickLabels(legendTicks(range, logScale)).map((label, i) => (
              <span key={i} className="whitespace-nowrap" data-testid="legend-tick">
                {label}
              </span>
            ))}
          </div>
        </div>
      )}
      <div className="text-ink-dim" data-testid="legend-footer">
        {footer.join(" · ")}
      </div>
    </div>
  );
});
