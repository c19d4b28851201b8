// The result display controls on a control record: field, component and
// presentation, contour colouring, colour map, the two-handle colour range,
// arrows, log scale and smoothing, the deformation and symmetry sections,
// model edges and opacity, and the threshold filter. The same panel serves
// the viewport's display panel and the result view of the properties area.
import { observer } from "mobx-react-lite";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { useT } from "../i18n/useT";
import { Icon, Switch, cx } from "../kit/controls";
import type { FieldPresentation, ThresholdFilter } from "../stores/resultDisplay";
import { COLOR_MAPS, colorMapGradient, formatLegendValue } from "./colorMaps";
import { DeformationControls, offersDeformationFor } from "./DeformationControls";
import type { FieldDescriptor } from "./fieldDescriptors";
import { SymmetryControls } from "./SymmetryControls";
import { GLYPH_COUNT_RANGE } from "./glyphRequest";
import {
  changedThreshold,
  clampRangeBound,
  logScaleAvailable,
  newThreshold,
  rangeStep,
  withThreshold,
  withoutThreshold,
  type ResultControlRecord,
} from "./resultControls";

export interface ResultDisplayControlsProps {
  renderer: ResultControlRecord | null;
  lockedFieldName?: string | null;
  lockedFieldAssociation?: string | null;
  viewportAnalysisHint?: string;
}

const fieldKey = (f: Pick<FieldDescriptor, "arrayName" | "location">) => `${f.arrayName}::${f.location}`;
const isVector3 = (f: FieldDescriptor | null) => f?.dataType === "vector" && f.components === 3;
const withUnit = (name: string, unit: string) => (unit ? `${name} (${unit})` : name);

/** The field a locked panel shows: by array name or name, or as the "Mag_" form of a vector, and by association when given. */
export function lockedField(fields: FieldDescriptor[], name: string | null | undefined, association?: string | null): FieldDescriptor | null {
  if (!name) return null;
  const wanted = name.trim();
  const named = (f: FieldDescriptor) => f.arrayName === wanted || f.name === wanted || (f.dataType === "vector" && f.arrayName === `Mag_${wanted}`);
  return fields.find((f) => named(f) && (!association || f.location === association)) ?? null;
}

function Row({ label, children }: { label: ReactNode; children: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-2">
      <span className="text-ink">{label}</span>
      {children}
    </div>
  );
}

function Hint({ children }: { children: ReactNode }) {
  return <p className="text-[11px] leading-snug text-ink-faint">{children}</p>;
}

function Heading({ title, hint }: { title: string; hint?: string }) {
  return (
    <div className="flex flex-col gap-0.5">
      <div className="text-xs font-semibold text-ink">{title}</div>
      {hint && <Hint>{hint}</Hint>}
    </div>
  );
}

function Choice<V extends string | number>({ value, current, label, onPick, pressed, testId }: { value: V; current: V; label: string; onPick: (v: V) => void; pressed?: boolean; testId?: string }) {
  const on = pressed ?? value === current;
  return (
    <button
      type="button"
      aria-pressed={on}
      data-testid={testId}
      className={cx("kor-focus-ring flex-1 rounded-kor border px-1.5 py-0.5 text-xs", on ? "border-primary bg-primary/15 text-primary" : "border-line text-ink hover:bg-inset")}
      onClick={() => onPick(value)}
    >
      {label}
    </button>
  );
}

/** A number typed and taken on Enter or when leaving the field (Escape reverts). */
function BoundInput({ value, label, disabled, onCommit, testId }: { value: number; label: string; disabled?: boolean; onCommit: (v: number) => void; testId?: string }) {
  const [draft, setDraft] = useState(formatLegendValue(value));
  const [editing, setEditing] = useState(false);
  useEffect(() => {
    if (!editing) setDraft(formatLegendValue(value));
  }, [value, editing]);
  const commit = () => {
    setEditing(false);
    const n = Number(draft.trim());
    if (draft.trim() !== "" && Number.isFinite(n)) onCommit(n);
    else setDraft(formatLegendValue(value));
  };
  return (
    <input
      type="text"
      inputMode="decimal"
      aria-label={label}
      disabled={disabled}
      data-testid={testId}
      className="kor-focus-ring w-full min-w-0 rounded-kor border border-line bg-raised px-1.5 py-0.5 font-mono text-xs text-ink disabled:opacity-50"
      value={draft}
      onFocus={() => setEditing(true)}
      onChange={(e) => setDraft(e.target.value)}
      onBlur={commit}
      onKeyDown={(e) => {
        if (e.key === "Enter") commit();
        if (e.key === "Escape") {
          setEditing(false);
          setDraft(formatLegendValue(value));
        }
      }}
    />
  );
}

const BOUNDS = ["min", "max"] as const;

/** The air shell's choices: hidden, faint, translucent. */
const AIR_CHOICES = [
  [0, "cae.field.airHidden"],
  [0.08, "cae.field.airFaint"],
  [0.3, "cae.field.airVisible"],
] as const;

/**
 * Two handles over a data range: the lower one stays a step below the upper
 * one; moves are applied once per animation frame; typed bounds are clamped.
 */
function RangeControl({
  data,
  value,
  onChange,
  labels,
  testId,
}: {
  data: [number, number];
  value: [number, number];
  onChange: (range: [number, number] | null) => void;
  labels: { title: string; min: string; max: string; reset: string };
  testId: string;
}) {
  const t = useT();
  const step = rangeStep(data);
  const empty = !(data[1] > data[0]);
  const pending = useRef<[number, number] | null>(null);
  const frame = useRef(0);
  useEffect(() => () => cancelAnimationFrame(frame.current), []);
  const slide = (next: [number, number]) => {
    pending.current = next;
    if (frame.current) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      if (pending.current) onChange(pending.current);
      pending.current = null;
    });
  };
  const slider = "pointer-events-none absolute inset-x-0 top-0 h-4 w-full appearance-none bg-transparent [&::-webkit-slider-thumb]:pointer-events-auto";
  return (
    <div className="flex flex-col gap-1" data-testid={testId}>
      <div className="flex items-center justify-between">
        <span className="text-xs font-semibold text-ink">{labels.title}</span>
        <button type="button" className="text-xs text-primary disabled:opacity-50" disabled={empty} aria-label={labels.reset} onClick={() => onChange(null)} data-testid={`${testId}-reset`}>
          {t("cae.field.auto")}
        </button>
      </div>
      <div className="relative h-4">
        <div className="absolute inset-x-0 top-1.5 h-1 rounded bg-line" />
        {BOUNDS.map((which, i) => (
          <input
            key={which}
            type="range"
            className={slider}
            aria-label={labels[which]}
            min={data[0]}
            max={data[1]}
            step={step || 1}
            value={value[i]}
            disabled={empty}
            onChange={(e) => slide(clampRangeBound(which, Number(e.target.value), value, data))}
          />
        ))}
      </div>
      <div className="grid grid-cols-2 gap-1">
        {BOUNDS.map((which, i) => (
          <BoundInput key={which} value={value[i]} label={labels[which]} disabled={empty} testId={`${testId}-${which}`} onCommit={(v) => onChange(clampRangeBound(which, v, value, data))} />
        ))}
      </div>
    </div>
  );
}

function ColorMapPicker({ renderer }: { renderer: ResultControlRecord }) {
  const t = useT();
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const outside = (e: MouseEvent) => {
      if (!root.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", outside);
    return () => document.removeEventListener("mousedown", outside);
  }, [open]);
  const current = COLOR_MAPS.find((c) => c.id === renderer.colormapId) ?? COLOR_MAPS[0];
  return (
    <div ref={root} className="relative flex flex-col gap-1">
      <Heading title={t("cae.field.colormap")} hint={t("cae.field.colormapHint")} />
      <button
        type="button"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-label={t("cae.field.selectColormap")}
        data-testid="colormap-button"
        className="kor-focus-ring flex items-center gap-2 rounded-kor border border-line px-2 py-1 text-xs text-ink"
        onClick={() => setOpen(!open)}
      >
        <span className="h-3 flex-1 rounded-sm" style={{ backgroundImage: colorMapGradient(current.id) }} />
        <span>{current.label}</span>
        <Icon name="expand_more" className="!text-[14px]" />
      </button>
      {open && (
        <div role="listbox" aria-label={t("cae.field.colormap")} className="kor-card absolute left-0 right-0 top-full z-10 mt-1 flex flex-col py-1 shadow-panel">
          {COLOR_MAPS.map((choice) => (
            <button
              key={choice.id}
              type="button"
              role="option"
              aria-selected={choice.id === current.id}
              data-colormap={choice.id}
              className={cx("flex items-center gap-2 px-2 py-1 text-left text-xs text-ink hover:bg-inset", choice.id === current.id && "bg-primary/10")}
              onClick={() => {
                renderer.setColormapId(choice.id);
                setOpen(false);
              }}
            >
              <span className="h-3 w-16 rounded-sm" style={{ backgroundImage: colorMapGradient(choice.id) }} />
              {choice.label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

function ArrowSettings({ renderer }: { renderer: ResultControlRecord }) {
  const t = useT();
  const [open, setOpen] = useState(true);
  const glyph = renderer.glyph;
  const presets: [string, number][] = [
    ["cae.field.sparse", 256],
    ["cae.field.standard", 1024],
    ["cae.field.dense", 4096],
  ];
  return (
    <section className="flex flex-col gap-2 rounded-kor border border-line p-2" data-testid="arrow-settings">
      <button type="button" aria-expanded={open} className="flex items-center gap-1 text-left text-xs font-semibold text-ink" onClick={() => setOpen(!open)}>
        <Icon name={open ? "expand_more" : "chevron_right"} className="!text-[14px]" />
        {`${t("cae.field.arrowSettings")} · ${glyph.maxCount}`}
      </button>
      {open && (
        <>
          <div className="flex flex-col gap-1">
            <span className="text-xs text-ink">{t("cae.field.lengthMode")}</span>
            <div className="flex gap-1">
              <Choice value="uniform" current={glyph.lengthMode} label={t("cae.field.uniformLength")} onPick={(v) => renderer.setGlyph({ lengthMode: v })} />
              <Choice value="magnitude" current={glyph.lengthMode} label={t("cae.field.magnitudeLength")} onPick={(v) => renderer.setGlyph({ lengthMode: v })} />
            </div>
            <Hint>{t(glyph.lengthMode === "magnitude" ? "cae.field.magnitudeLengthHint" : "cae.field.lengthHint")}</Hint>
          </div>
          <Row label={t("cae.field.vectorSize")}>
            <span className="flex items-center gap-1">
              <input
                type="range"
                min={0.5}
                max={3}
                step={0.1}
                value={glyph.scale}
                aria-label={t("cae.field.vectorSize")}
                data-testid="arrow-size"
                onChange={(e) => renderer.setGlyph({ scale: Number(e.target.value) })}
              />
              <span className="w-8 text-right font-mono text-xs">{`${glyph.scale.toFixed(1)}×`}</span>
            </span>
          </Row>
          <div className="flex flex-col gap-1">
            <span className="text-xs text-ink">{t("cae.field.vectorDensity")}</span>
            <div className="flex gap-1">
              {presets.map(([key, count]) => (
                <Choice key={count} value={count} current={glyph.maxCount} label={t(key)} onPick={(v) => renderer.setGlyph({ maxCount: v })} />
              ))}
            </div>
            <input
              type="range"
              min={GLYPH_COUNT_RANGE.min}
              max={GLYPH_COUNT_RANGE.max}
              step={GLYPH_COUNT_RANGE.step}
              value={glyph.maxCount}
              aria-label={t("cae.field.vectorDensityAria")}
              onChange={(e) => renderer.setGlyph({ maxCount: Number(e.target.value) })}
            />
            <div className="flex justify-between font-mono text-[10px] text-ink-faint">
              <span>{GLYPH_COUNT_RANGE.min}</span>
              <span>{GLYPH_COUNT_RANGE.max}</span>
            </div>
          </div>
          <Row label={t("cae.field.vectorMagnitudeDensity")}>
            <Switch size="sm" label={t("cae.field.vectorMagnitudeDensity")} checked={glyph.magnitudeWeightedDensity} onChange={(on) => renderer.setGlyph({ magnitudeWeightedDensity: on })} />
          </Row>
        </>
      )}
    </section>
  );
}

/** The threshold filter: a volume threshold of the backend over a result artifact, else the viewport's own over a test file. */
export const ThresholdSection = observer(function ThresholdSection({ renderer, field, hint }: { renderer: ResultControlRecord; field: FieldDescriptor | null; hint?: string }) {
  const t = useT();
  const filter = (renderer.pipeline.filters.find((f) => f.type === "threshold") as ThresholdFilter | undefined) ?? null;
  const available = Boolean(field) && renderer.thresholdAvailable;
  const change = (c: Partial<ThresholdFilter>) => {
    if (filter && field) renderer.setPipeline(withThreshold(renderer.pipeline, changedThreshold(filter, c, field.location)));
  };
  const toggle = (on: boolean) => {
    if (!field) return;
    if (on) renderer.setPipeline(withThreshold(renderer.pipeline, changedThreshold(newThreshold(field, renderer.defaultColorRange, renderer.volumeThresholdAvailable), {}, field.location)));
    else renderer.setPipeline(withoutThreshold(renderer.pipeline));
  };
  const status = renderer.thresholdStatus;
  const statusText =
    status === "updating" ? t("cae.field.updatingThreshold") : status === "empty" ? t("cae.field.emptyThreshold") : status === "failed" ? t("cae.field.failedThreshold") : t("cae.field.volumeThresholdNote");
  const interpolated = filter?.boundary === "interpolated";
  return (
    <section className="flex flex-col gap-2" data-testid="threshold-section">
      {hint && <Hint>{hint}</Hint>}
      <Row label={t("cae.field.threshold")}>
        <Switch size="sm" label={t("cae.field.threshold")} checked={filter !== null} disabled={!available} onChange={toggle} />
      </Row>
      <Hint>{t("cae.field.thresholdHint")}</Hint>
      {filter && field && (
        <>
          <div className="text-xs text-ink-dim">{`${t("cae.field.field")}: ${withUnit(filter.field, field.unit)}`}</div>
          {filter.volume && (
            <>
              <div className="flex flex-col gap-1">
                <span className="text-xs text-ink">{t("cae.field.boundaryMode")}</span>
                <div className="flex gap-1">
                  <Choice value="cells" current={filter.boundary ?? "cells"} label={t("cae.field.wholeCells")} onPick={(v) => change({ boundary: v })} />
                  {field.location === "point" && <Choice value="interpolated" current={filter.boundary ?? "cells"} label={t("cae.field.interpolatedBoundary")} onPick={(v) => change({ boundary: v })} />}
                </div>
              </div>
              <div className="flex flex-col gap-1">
                <span className="text-xs text-ink">{t("cae.field.referenceModel")}</span>
                <div className="flex gap-1">
                  <Choice value="hidden" current={filter.reference ?? "hidden"} label={t("cae.field.referenceHidden")} onPick={(v) => change({ reference: v })} />
                  <Choice value="shell" current={filter.reference ?? "hidden"} label={t("cae.field.referenceShell")} onPick={(v) => change({ reference: v })} />
                </div>
              </div>
              {field.location === "point" && !interpolated && (
                <div className="flex flex-col gap-1">
                  <span className="text-xs text-ink">{t("cae.field.pointRule")}</span>
                  <div className="flex gap-1">
                    <Choice value="intersects" current={filter.pointRule ?? "intersects"} label={t("cae.field.intersectsRange")} onPick={(v) => change({ pointRule: v })} testId="threshold-rule-intersects" />
                    <Choice value="all" current={filter.pointRule ?? "intersects"} label={t("cae.field.allPoints")} onPick={(v) => change({ pointRule: v })} testId="threshold-rule-all" />
                  </div>
                </div>
              )}
              <div className={cx("text-[11px]", status === "failed" ? "text-danger" : "text-ink-dim")} data-testid="threshold-status" data-status={status}>
                {statusText}
              </div>
            </>
          )}
          <RangeControl
            testId="threshold-range"
            data={renderer.dataRange}
            value={[filter.min, filter.max]}
            onChange={(range) => change(range ? { min: range[0], max: range[1] } : { min: renderer.dataRange[0], max: renderer.dataRange[1] })}
            labels={{ title: t("cae.field.thresholdRangeTitle"), min: t("cae.field.thresholdMin"), max: t("cae.field.thresholdMax"), reset: t("cae.field.thresholdReset") }}
          />
          <Row label={t("cae.field.invert")}>
            <Switch size="sm" label={t("cae.field.invert")} checked={filter.invert} onChange={(on) => change({ invert: on })} />
          </Row>
        </>
      )}
    </section>
  );
});

/** The model-display group: boundaries, mesh edges and their strength, and the opacity slider. */
export const ModelDisplayGroup = observer(function ModelDisplayGroup({ renderer }: { renderer: ResultControlRecord }) {
  const t = useT();
  const edges = renderer.resultEdges;
  const reference = isVector3(renderer.selectedField) && renderer.resultFieldPresentation === "arrows";
  const opacity = reference ? renderer.resultReferenceOpacity : renderer.opacity;
  const setOpacity = reference ? renderer.setResultReferenceOpacity : renderer.setOpacity;
  const label = t(reference ? "cae.field.referenceOpacity" : "cae.field.cloudOpacity");
  // The air shell, unless a threshold cuts along a slice plane.
  const planeCut = renderer.pipeline.filters.some((f) => f.type === "threshold" && !!f.plane);
  const airShown = renderer.resultAirOpacity !== undefined && !planeCut;
  return (
    <section className="flex flex-col gap-2" data-testid="model-display">
      <Heading title={t("cae.field.modelDisplay")} />
      <Row label={t("cae.field.modelBoundary")}>
        <Switch size="sm" label={t("cae.field.modelBoundary")} checked={edges.boundary} onChange={(on) => renderer.setResultEdges({ boundary: on })} />
      </Row>
      <Row label={t("cae.field.meshEdges")}>
        <Switch size="sm" label={t("cae.field.meshEdges")} checked={edges.mesh} onChange={(on) => renderer.setResultEdges({ mesh: on })} />
      </Row>
      {edges.mesh && (
        <Row label={t("cae.field.meshEdgeStrength")}>
          <span className="flex items-center gap-1">
            <input type="range" min={0} max={1} step={0.01} value={edges.opacity} aria-label={t("cae.field.meshEdgeStrength")} onChange={(e) => renderer.setResultEdges({ opacity: Number(e.target.value) })} />
            <span className="w-9 text-right font-mono text-xs">{`${Math.round(edges.opacity * 100)}%`}</span>
          </span>
        </Row>
      )}
      <Row label={label}>
        <span className="flex items-center gap-1">
          <input type="range" min={0} max={1} step={0.01} value={opacity} aria-label={label} data-testid="result-opacity" onChange={(e) => setOpacity(Number(e.target.value))} />
          <span className="w-9 text-right font-mono text-xs">{`${Math.round(opacity * 100)}%`}</span>
        </span>
      </Row>
      {airShown && (
        <div className="flex flex-col gap-1">
          <Row label={t("cae.field.airShell")}>
            <select
              aria-label={t("cae.field.airShell")}
              data-testid="air-shell"
              className="kor-focus-ring rounded-kor border border-line bg-raised px-1.5 py-0.5 text-xs text-ink"
              value={String(AIR_CHOICES.find(([value]) => value === renderer.resultAirOpacity)?.[0] ?? "")}
              onChange={(e) => renderer.setResultAirOpacity?.(Number(e.target.value))}
            >
              {!AIR_CHOICES.some(([value]) => value === renderer.resultAirOpacity) && <option value="">{`${Math.round((renderer.resultAirOpacity ?? 0) * 100)}%`}</option>}
              {AIR_CHOICES.map(([value, key]) => (
                <option key={key} value={String(value)}>
                  {t(key)}
                </option>
              ))}
            </select>
          </Row>
          <Hint>{t("cae.field.airHint")}</Hint>
        </div>
      )}
    </section>
  );
});

function FieldSelector({ renderer, locked }: { renderer: ResultControlRecord; locked: FieldDescriptor | null | undefined }) {
  const t = useT();
  const fields = renderer.availableFields;
  const field = renderer.selectedField;
  if (fields.length === 0) return <div className="text-xs text-ink-dim">{t("cae.field.empty")}</div>;
  if (locked !== undefined) {
    return (
      <div className="flex items-center gap-2 text-xs text-ink" data-testid="locked-field">
        <span className="h-3 w-6 rounded-sm" style={{ backgroundImage: colorMapGradient(renderer.colormapId) }} />
        <span className="font-semibold">{locked?.name ?? "—"}</span>
        {locked?.unit && <span className="text-ink-dim">{`(${locked.unit})`}</span>}
      </div>
    );
  }
  const group = (vector: boolean) => fields.filter((f) => (f.dataType === "vector") === vector);
  return (
    <select
      aria-label={t("cae.field.selectAria")}
      data-testid="field-select"
      className="kor-focus-ring w-full rounded-kor border border-line bg-raised px-1.5 py-1 text-xs text-ink"
      value={field ? fieldKey(field) : ""}
      onChange={(e) => {
        const next = fields.find((f) => fieldKey(f) === e.target.value);
        if (next) renderer.selectField(next.arrayName, next.location);
      }}
    >
      <option value="">{t("cae.field.selectPlaceholder")}</option>
      {(
        [
          [true, "cae.field.vectorGroup"],
          [false, "cae.field.scalarGroup"],
        ] as const
      ).map(([vector, label]) =>
        group(vector).length > 0 ? (
          <optgroup key={label} label={t(label)}>
            {group(vector).map((f) => (
              <option key={fieldKey(f)} value={fieldKey(f)}>
                {withUnit(f.name, f.unit)}
              </option>
            ))}
          </optgroup>
        ) : null,
      )}
    </select>
  );
}

export const ResultDisplayControls = observer(function ResultDisplayControls({ renderer, lockedFieldName, lockedFieldAssociation, viewportAnalysisHint }: ResultDisplayControlsProps) {
  const t = useT();
  const locked = lockedFieldName && renderer ? lockedField(renderer.availableFields, lockedFieldName, lockedFieldAssociation) : undefined;
  // A locked panel shows its own field.
  const selected = renderer?.selectedField;
  useEffect(() => {
    if (renderer && locked && (selected?.arrayName !== locked.arrayName || selected.location !== locked.location)) renderer.selectField(locked.arrayName, locked.location);
  }, [locked, selected, renderer]);
  if (!renderer) return <div className="p-2 text-xs text-ink-dim">{t("cae.field.rendererUnavailable")}</div>;
  if (!renderer.hasData || renderer.availableFields.length === 0) return <div className="p-2 text-xs text-ink-dim" data-testid="result-controls-no-data">{t("cae.field.noData")}</div>;
  const field = renderer.selectedField;
  const vector = isVector3(field);
  const coloring = renderer.scalarColoring;
  const [lo, hi] = renderer.colorRange;
  const present = (p: FieldPresentation) => {
    renderer.setResultFieldPresentation(p);
    if (!coloring) renderer.setScalarColoring(true);
  };
  return (
    <div className="flex flex-col gap-3 text-xs" data-testid="result-display-controls">
      <section className="flex flex-col gap-2">
        <Heading title={t("cae.field.title")} hint={t("cae.field.hint")} />
        <FieldSelector renderer={renderer} locked={locked} />
        {field && (
          <div className="flex flex-col gap-1" data-testid="field-summary">
            <div className="text-ink-dim">{field.description}</div>
            <div className="font-mono text-ink" data-testid="field-range">{`${formatLegendValue(field.range[0])} – ${formatLegendValue(field.range[1])}${field.unit ? ` ${field.unit}` : ""}`}</div>
            <div className="flex flex-wrap gap-1">
              {[t(vector ? "cae.field.vectorData" : "cae.field.scalarData"), t(field.location === "cell" ? "cae.field.cellData" : "cae.field.pointData"), field.unit].filter(Boolean).map((tag) => (
                <span key={tag} className="rounded-full border border-line px-1.5 text-[10px] text-ink-dim">
                  {tag}
                </span>
              ))}
            </div>
          </div>
        )}
        {vector ? (
          <>
            <div className="flex flex-col gap-1">
              <span className="text-ink">{t("cae.field.component")}</span>
              <div className="flex gap-1" role="group" aria-label={t("cae.field.component")}>
                {([-1, 0, 1, 2] as const).map((c) => (
                  <Choice key={c} value={c} current={renderer.resultFieldComponent} label={c === -1 ? t("cae.field.magnitude") : "XYZ"[c]} onPick={renderer.setResultFieldComponent} testId={`component-${c}`} />
                ))}
              </div>
              {renderer.resultFieldComponent !== -1 && <Hint>{t("cae.field.componentRangeHint")}</Hint>}
            </div>
            <div className="flex flex-col gap-1">
              <span className="text-ink">{t("cae.field.presentation")}</span>
              <div className="flex gap-1" role="group" aria-label={t("cae.field.presentation")}>
                {(["cloud", "arrows", "combined"] as const).map((p) => (
                  <Choice key={p} value={p} current={renderer.resultFieldPresentation} pressed={coloring && renderer.resultFieldPresentation === p} label={t(`cae.field.presentation.${p}`)} onPick={present} testId={`presentation-${p}`} />
                ))}
              </div>
              <Hint>{t("cae.field.valueDirectionHint")}</Hint>
            </div>
          </>
        ) : (
          <div className="flex flex-col gap-1">
            <Row label={t("cae.field.scalarColoringTitle")}>
              <Switch size="sm" label={t("cae.field.scalarColoringTitle")} checked={coloring} disabled={!field} onChange={renderer.setScalarColoring} />
            </Row>
            <Hint>{t("cae.field.scalarColoringHint")}</Hint>
          </div>
        )}
      </section>
      {offersDeformationFor(renderer) && <DeformationControls renderer={renderer} />}
      {renderer.symmetry && <SymmetryControls symmetry={renderer.symmetry} />}
      {coloring && field && (
        <section className="flex flex-col gap-3 border-t border-line pt-3" data-testid="coloring-section">
          <ColorMapPicker renderer={renderer} />
          <RangeControl
            testId="color-range"
            data={renderer.defaultColorRange}
            value={renderer.colorRange}
            onChange={renderer.setColorRange}
            labels={{ title: t("cae.field.rangeTitle"), min: t("cae.field.rangeMin"), max: t("cae.field.rangeMax"), reset: t("cae.field.rangeReset") }}
          />
          {vector && renderer.resultFieldPresentation !== "cloud" && <ArrowSettings renderer={renderer} />}
          <div className="flex flex-col gap-1">
            <Row label={t("cae.field.logScale")}>
              <Switch size="sm" label={t("cae.field.logScale")} checked={renderer.logScale} disabled={!logScaleAvailable([lo, hi])} onChange={renderer.setLogScale} />
            </Row>
            {!(lo > 0) && <Hint>{t("cae.field.positiveLogHint")}</Hint>}
          </div>
          {field.location === "cell" && (
            <div className="flex flex-col gap-1">
              <Row label={t("cae.field.smooth")}>
                <Switch size="sm" label={t("cae.field.smooth")} checked={renderer.smoothCellScalars} onChange={renderer.setSmoothCellScalars} />
              </Row>
              <Hint>{t(vector ? "cae.field.smoothVectorHint" : "cae.field.smoothScalarHint")}</Hint>
            </div>
          )}
        </section>
      )}
      {coloring && field && (
        <div className="border-t border-line pt-3">
          <ModelDisplayGroup renderer={renderer} />
        </div>
      )}
      <div className="border-t border-line pt-3">
        <ThresholdSection renderer={renderer} field={field} hint={viewportAnalysisHint} />
      </div>
    </div>
  );
});
