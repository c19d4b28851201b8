// The parameter editors of the geometry editor: the operation form of the
// properties panel, the floating move/rotate card and the preset library.
// Fields edit the editor's draft; invalid text stays in its field and is
// reported to the editor, which then refuses to finish the operation.
import { observer } from "mobx-react-lite";
import { useEffect, useState } from "react";
import { AIR_PRESETS, CREATION_KINDS, kindLabel, PRESET_GROUPS, presetDescription, presetGroupTitle, presetName, PRESETS, ROUND_PRESETS, type Json, type Operation } from "../featureCatalog";
import { alignmentDirection } from "../featureHandles";
import type { CadEditorStore } from "./CadEditorStore";
import { rectangleProfile } from "../sketchGeometry";
import { ProfileEditor } from "./ProfileEditor";
import { ruleText } from "./drawTexts";
import { op, OP } from "./operationTexts";

const AXES = ["X", "Y", "Z"];
const AXIS_COLORS = ["#c94c4c", "#25875b", "#397bd4"];
const BOOLEAN_KINDS = new Set(["union", "subtract", "subtract_keep_tool", "intersect"]);
const RETARGET_KINDS = new Set(["translate", "rotate", "duplicate", "mirror", "linear_pattern", "circular_pattern", "offset_region", "fillet", "chamfer", "push_face", "delete_body"]);
const PREPARATION_KINDS = new Set(["remove_hole", "remove_blend", "remove_faces", "fill_opening"]);

const inputClass = "w-full rounded border border-line bg-surface px-2 py-1 text-xs text-ink aria-[invalid=true]:border-danger aria-[invalid=true]:text-danger disabled:opacity-60";

export interface NumberFieldProps {
  editor: CadEditorStore;
  field: string;
  label: string;
  value: number;
  onChange(value: number): void;
  rule?(value: number): boolean;
  disabled?: boolean;
  color?: string;
}

/** A decimal text field: only valid numbers reach the draft; leaving it previews. */
export const NumberField = observer(function NumberField({ editor, field, label, value, onChange, rule, disabled, color }: NumberFieldProps) {
  const [text, setText] = useState(String(value));
  const [invalid, setInvalid] = useState(false);
  useEffect(() => {
    if (!invalid && Number(text) !== value) setText(String(value));
  }, [value]);
  useEffect(() => () => editor.setFieldValidity(field, true), [field]);
  return (
    <label className="flex min-w-0 flex-col gap-0.5 text-xs text-ink-dim">
      <span style={color ? { color } : undefined}>{label}</span>
      <input
        className={inputClass}
        inputMode="decimal"
        value={text}
        disabled={disabled}
        aria-invalid={invalid}
        aria-label={label}
        onChange={(e) => {
          const next = e.target.value;
          setText(next);
          const n = Number(next);
          const ok = next.trim() !== "" && Number.isFinite(n) && (!rule || rule(n));
          setInvalid(!ok);
          editor.setFieldValidity(field, ok);
          if (ok) onChange(n);
        }}
        onBlur={() => void editor.previewDraft()}
        onKeyDown={(e) => e.key === "Enter" && (e.target as HTMLInputElement).blur()}
      />
    </label>
  );
});

function Triple({ editor, field, legend, value, onChange, disabled, planar, labels }: { editor: CadEditorStore; field: string; legend: string; value: number[]; onChange(v: number[]): void; disabled?: boolean; planar?: boolean; labels?: string[] }) {
  const n = planar ? 2 : 3;
  return (
    <fieldset className="flex flex-col gap-1">
      <legend className="text-xs font-semibold text-ink-dim">{legend}</legend>
      <div className={`grid gap-1 ${n === 2 ? "grid-cols-2" : "grid-cols-3"}`}>
        {Array.from({ length: n }, (_, a) => (
          <NumberField
            key={a}
            editor={editor}
            field={`${field}.${a}`}
            label={labels?.[a] ?? AXES[a]}
            value={value[a] ?? 0}
            disabled={disabled}
            onChange={(v) => {
              const next = [...value];
              next[a] = v;
              onChange(next);
            }}
          />
        ))}
      </div>
    </fieldset>
  );
}

/** Above this many bodies the target is picked in the view and tool lists page. */
const MANY_BODIES = 100;
const bodyName = (body: Json | undefined, fallback: string) => (typeof body?.name === "string" && body.name.trim() ? body.name.trim() : fallback);

/** The preset library: groups of the catalog's presets; choosing one collapses it. */
export const PresetLibrary = observer(function PresetLibrary({ editor, draft, open, onOpen }: { editor: CadEditorStore; draft: Operation; open: boolean; onOpen(open: boolean): void }) {
  const current = PRESETS[draft.preset];
  if (!open && current)
    return (
      <div className="flex items-center gap-2 rounded border border-line p-2 text-xs">
        <span className="flex-1 font-semibold text-ink">{presetName(draft.preset)}</span>
        <button type="button" className="text-primary" onClick={() => onOpen(true)}>
          {op("changePreset")}
        </button>
      </div>
    );
  return (
    <div className="flex flex-col gap-2" data-testid="cad-preset-library">
      {PRESET_GROUPS.map((group) => (
        <div key={group}>
          <div className="mb-1 text-xs font-semibold text-ink-dim">{presetGroupTitle(group)}</div>
          <div className="grid grid-cols-2 gap-1">
            {Object.entries(PRESETS)
              .filter(([, p]) => p.group === group)
              .map(([id]) => (
                <button
                  key={id}
                  type="button"
                  title={presetDescription(id)}
                  className={`rounded border px-2 py-1 text-left text-xs ${draft.preset === id ? "border-primary bg-primary/10" : "border-line"}`}
                  onClick={() => {
                    editor.selectPreset(id);
                    onOpen(false);
                  }}
                >
                  {presetName(id)}
                </button>
              ))}
          </div>
        </div>
      ))}
    </div>
  );
});

/** The operation form of the properties panel. */
export const OperationForm = observer(function OperationForm({ editor, operation }: { editor: CadEditorStore; operation: Operation }) {
  const d = operation;
  const planar = editor.isPlanar;
  const disabled = editor.busy || !!editor.dragStart;
  const isNew = !editor.operations.some((op) => op.id === d.id) || !editor.steps[editor.stepIndex]?.operations.some((op) => op.id === d.id);
  const [libraryOpen, setLibraryOpen] = useState(isNew);
  const set = (patch: Json) => editor.setDraft({ ...d, ...patch });
  const bodies: Json[] = (editor.inputPreview ?? editor.preview)?.bodies ?? [];
  const others = bodies.filter((b) => b.id !== d.id);
  const num = (field: string, label: string, rule?: (v: number) => boolean) =>
    typeof d[field] === "number" ? <NumberField editor={editor} field={field} label={label} value={d[field]} disabled={disabled} rule={rule} onChange={(v) => set({ [field]: v })} /> : null;
  const positive = (v: number) => v > 0;
  const picking = editor.picking;
  const [toolSearch, setToolSearch] = useState("");
  const [toolShown, setToolShown] = useState(MANY_BODIES);
  const toolCandidates = others.filter((b) => b.id !== d.target);
  const needle = toolSearch.trim().toLowerCase();
  const toolMatches = needle ? toolCandidates.filter((b) => bodyName(b, "").toLowerCase().includes(needle) || String(b.id).toLowerCase().includes(needle)) : toolCandidates;
  const volumeText = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? new Intl.NumberFormat("zh-CN", { maximumFractionDigits: 2 }).format(v) : null);
  const gasTarget = volumeText(bodies.find((b) => b.id === d.target)?.volume);
  const gasResult = volumeText((editor.preview?.bodies ?? []).find((b: Json) => b.id === d.id)?.volume);
  const gasVolumes = d.kind === "repair_gas_domain" && editor.canApply && gasTarget && gasResult ? [gasTarget, gasResult] : null;

  const targetLabel = d.kind === "repair_gas_domain" ? op("gasDomainCandidate") : BOOLEAN_KINDS.has(d.kind) ? op("mainBodyBlue") : planar ? op("sourceRegion") : op("targetBody");
  const entityField = d.kind === "fill_opening" ? "edges" : "faces";
  const entities: (string | number)[] = d[entityField] ?? [];
  const changeTarget = (target: string) => {
    const patch: Json = { target };
    if (d.kind === "fillet" || d.kind === "chamfer") patch.edges = [];
    if (d.kind === "push_face") delete patch.face;
    if (PREPARATION_KINDS.has(d.kind)) patch[d.kind === "fill_opening" ? "edges" : "faces"] = [];
    if (d.kind === "sew" || d.kind === "union") patch.tools = (d.tools ?? []).filter((t: string) => t !== target);
    const next = { ...d, ...patch };
    if (d.kind === "push_face") delete next.face;
    editor.setDraft(next);
    editor.beginPick("target");
  };

  return (
    <div className="flex flex-col gap-3 text-xs" data-testid="cad-operation-form" data-kind={d.kind}>
      <div className="flex items-baseline justify-between">
        <span className="text-sm font-semibold text-ink">{kindLabel(d.kind)}</span>
        <span className="text-ink-dim">{isNew ? op("newFeature") : op("editFeature")}</span>
      </div>
      {d.kind === "preset" && (
        <>
          <PresetLibrary editor={editor} draft={d} open={libraryOpen} onOpen={setLibraryOpen} />
          <p className="text-ink-dim">
            {presetDescription(d.preset) +
              (AIR_PRESETS.has(d.preset) ? OP.voids((d.voids ?? []).length) : op("coilGeometryOnlyNote"))}
          </p>
        </>
      )}
      <label className="flex flex-col gap-0.5 text-ink-dim">
        <span>{op("resultObjectsName")}</span>
        <input
          className={inputClass}
          value={d.name ?? ""}
          disabled={disabled}
          placeholder={d.target ? op("leaveEmptyKeepTargetsName") : kindLabel(d.kind)}
          onChange={(e) => {
            const next = { ...d };
            if (e.target.value) next.name = e.target.value;
            else delete next.name;
            editor.setDraft(next);
          }}
          onBlur={() => void editor.previewDraft()}
        />
      </label>
      {!CREATION_KINDS.has(d.kind) && others.length > MANY_BODIES && (
        <div className="flex flex-col gap-0.5 text-ink-dim">
          <span>{targetLabel}</span>
          <button type="button" className={`${inputClass} text-left`} disabled={disabled} onClick={() => editor.beginPick("target")}>
            {d.target ? bodyName(others.find((b) => b.id === d.target), String(d.target)) : op("chooseModelTreeOrView")}
          </button>
        </div>
      )}
      {!CREATION_KINDS.has(d.kind) && others.length <= MANY_BODIES && (
        <label className="flex flex-col gap-0.5 text-ink-dim">
          <span>{targetLabel}</span>
          <select className={inputClass} value={d.target ?? ""} disabled={disabled} onChange={(e) => changeTarget(e.target.value)} aria-label={targetLabel}>
            <option value="">{planar ? op("chooseRegion") : op("chooseBody")}</option>
            {d.target && !others.some((b) => b.id === d.target) && <option value={d.target}>{OP.featureInput(String(d.target))}</option>}
            {others.map((b, i) => (
              <option key={b.id} value={b.id}>
                {bodyName(b, OP.body(i + 1))}
              </option>
            ))}
          </select>
        </label>
      )}
      {["subtract", "subtract_keep_tool", "intersect"].includes(d.kind) && (
        <>
          <label className="flex flex-col gap-0.5 text-ink-dim">
            <span>{planar ? op("toolRegionOrange") : op("toolBodyOrange")}</span>
            <select className={inputClass} value={d.tool ?? ""} disabled={disabled} onChange={(e) => set({ tool: e.target.value })}>
              <option value="">{planar ? op("chooseRegion") : op("chooseBody")}</option>
              {others
                .filter((b) => b.id !== d.target)
                .map((b, i) => (
                  <option key={b.id} value={b.id}>
                    {bodyName(b, OP.body(i + 1))}
                  </option>
                ))}
            </select>
          </label>
          <button type="button" className="self-start text-primary disabled:opacity-50" disabled={disabled || !d.target || !d.tool} onClick={() => editor.swapBooleanOperands()}>
            {op("swapMainToolBody")}
          </button>
          <p className="text-ink-dim">
            {d.kind === "subtract_keep_tool" ? op("subtractKeepToolHint") : (d.kind === "subtract" ? op("subtractHint") : op("intersectHint")) + op("resultReplacesBothNote")}
          </p>
          <button type="button" className="self-start rounded border border-line px-2 py-1 disabled:opacity-50" disabled={disabled} onClick={() => editor.beginPick("tool")}>
            {picking === "tool" ? op("pickingToolBody") : op("pickToolBody")}
          </button>
        </>
      )}
      {(d.kind === "union" || d.kind === "sew") && (
        <fieldset className="flex flex-col gap-1">
          <legend className="font-semibold text-ink-dim">{d.kind === "sew" ? op("otherSurfacesSewSeveralAllowed") : planar ? op("toolRegionsOrangeSeveralAllowed") : op("toolBodiesOrangeSeveralAllowed")}</legend>
          {others.length > MANY_BODIES && (
            <input
              className={inputClass}
              placeholder={op("searchPartsNameOrObject")}
              aria-label={op("searchPartsNameOrObject")}
              value={toolSearch}
              onChange={(e) => {
                setToolSearch(e.target.value);
                setToolShown(MANY_BODIES);
              }}
            />
          )}
          {toolMatches.slice(0, toolShown).map((b, i) => (
              <label key={b.id} className="flex items-center gap-1">
                <input
                  type="checkbox"
                  disabled={disabled}
                  checked={(d.tools ?? []).includes(b.id)}
                  onChange={(e) => {
                    const tools: string[] = d.tools ?? [];
                    const next: Json = { ...d, tools: e.target.checked ? [...tools, b.id] : tools.filter((t) => t !== b.id) };
                    delete next.tool;
                    editor.setDraft(next as Operation);
                  }}
                />
                {bodyName(b, OP.body(i + 1))}
              </label>
            ))}
          {toolMatches.length > toolShown && (
            <button type="button" className="self-start text-primary" onClick={() => setToolShown(toolShown + MANY_BODIES)}>
              {op("showMore")}
            </button>
          )}
          {d.kind === "union" && (
            <>
              <p className="text-ink-dim">{OP.joined((d.target ? 1 : 0) + (d.tools ?? []).length, planar)}</p>
              <div className="flex gap-2">
                <button type="button" className="rounded border border-line px-2 py-1 disabled:opacity-50" disabled={disabled} onClick={() => editor.beginPick("tool")}>
                  {op("pickBodiesJoinOneAfter")}
                </button>
                <button type="button" className="rounded border border-line px-2 py-1 disabled:opacity-50" disabled={disabled || editor.draftChanged || !!editor.error} onClick={() => editor.finishPreparationSelection()}>
                  {op("seeJoinedResult")}
                </button>
              </div>
            </>
          )}
          {d.kind === "sew" && <p className="text-ink-dim">{op("sewHint")}</p>}
        </fieldset>
      )}
      {RETARGET_KINDS.has(d.kind) && (
        <button type="button" className="self-start rounded border border-line px-2 py-1 disabled:opacity-50" disabled={disabled} onClick={() => editor.beginPick("target")}>
          {picking === "target" ? op("pickingTarget") : op("chooseTargetAgain")}
        </button>
      )}
      {PREPARATION_KINDS.has(d.kind) && (
        <div className="flex flex-col gap-1">
          <span className="text-ink-dim">{OP.entitiesChosen(entities.length, d.kind === "fill_opening")}</span>
          <div className="flex flex-wrap gap-1">
            {entities.map((id: string | number) => (
              <button
                key={String(id)}
                type="button"
                className="rounded-full border border-line px-2 py-0.5 disabled:opacity-50"
                disabled={disabled}
                onClick={() => {
                  editor.setDraft({ ...d, [entityField]: entities.filter((x: string | number) => String(x) !== String(id)) });
                  editor.beginPick("target");
                }}
              >
                {d.kind === "fill_opening" ? OP.edge(id) : OP.face(id)}
              </button>
            ))}
          </div>
          <div className="flex gap-2">
            <button type="button" className="rounded border border-line px-2 py-1 disabled:opacity-50" disabled={disabled} onClick={() => editor.beginPick("target")}>
              {op("keepPicking")}
            </button>
            <button type="button" className="rounded border border-line px-2 py-1 disabled:opacity-50" disabled={disabled || editor.draftChanged || !!editor.error || entities.length === 0} onClick={() => editor.finishPreparationSelection()}>
              {op("seeResult")}
            </button>
          </div>
        </div>
      )}
      {typeof d.tolerance === "number" && (
        <>
          {num("tolerance", op("repairSewingTolerance"), (v) => v > 0)}
          <p className="text-ink-dim">{op("toleranceHint")}</p>
        </>
      )}
      {Array.isArray(d.origin) && d.kind !== "extrude" && (
        <Triple
          editor={editor}
          field="origin"
          planar={planar && (d.kind === "mirror" || d.kind === "circular_pattern")}
          legend={
            planar && d.kind === "mirror"
              ? op("pointMirrorAxis")
              : planar && d.kind === "circular_pattern"
                ? op("patternCentre")
                : d.kind === "preset"
                  ? ROUND_PRESETS.has(d.preset)
                    ? op("bottomCentreExtendingAlongZ")
                    : d.preset === "air_sphere"
                      ? op("sphereCentre")
                      : op("lowestCorner")
                  : op("originRotationCentre")
          }
          value={d.origin}
          disabled={disabled}
          onChange={(origin) => set({ origin })}
        />
      )}
      {Array.isArray(d.size) &&
        (d.kind === "preset" ? (
          <div className="grid grid-cols-3 gap-1">
            {(["outerWidthX", "outerHeightY", "thicknessZ"] as const).map((l, a) => (
              <NumberField key={a} editor={editor} field={`size.${a}`} label={op(l)} value={d.size[a]} disabled={disabled} onChange={(v) => set({ size: d.size.map((x: number, i: number) => (i === a ? v : x)) })} />
            ))}
          </div>
        ) : (
          <Triple editor={editor} field="size" legend={op("size")} value={d.size} disabled={disabled} onChange={(size) => set({ size })} />
        ))}
      {num("inner_radius", op("innerRadius"))}
      {num("wall", d.preset === "rectangular_coil" ? op("windingThickness") : op("legYokeWidth"))}
      {Array.isArray(d.offset) && d.kind !== "translate" && (
        <Triple
          editor={editor}
          field="offset"
          planar={planar && (d.kind === "duplicate" || d.kind === "linear_pattern")}
          legend={planar && d.kind === "duplicate" ? op("copyOffset") : planar && d.kind === "linear_pattern" ? op("stepBetweenCopies") : op("offsetXYZ")}
          value={d.offset}
          disabled={disabled}
          onChange={(offset) => set({ offset })}
        />
      )}
      {num("count", op("totalCountOriginalIncluded"))}
      {["duplicate", "mirror", "linear_pattern", "circular_pattern", "offset_region"].includes(d.kind) && (
        <p className="text-ink-dim">
          {op("originalRegionKept") +
            (d.kind.endsWith("_pattern")
              ? op("patternGroupNote")
              : d.kind === "offset_region"
                ? op("offsetRegionHint")
                : op("newRegionCanBeChosen"))}
        </p>
      )}
      {Array.isArray(d.axis) && <Triple editor={editor} field="axis" legend={op("axisDirection")} value={d.axis} disabled={disabled} onChange={(axis) => set({ axis })} />}
      {d.kind === "rotate" && (
        <div className="flex flex-col gap-1" data-testid="cad-rotate-block">
          <div className="flex gap-1">
            {(planar ? [2] : [0, 1, 2]).map((a) => (
              <button
                key={a}
                type="button"
                className="rounded border border-line px-2 py-0.5 font-semibold disabled:opacity-50"
                style={{ color: AXIS_COLORS[a], borderColor: Math.abs(d.axis?.[a] ?? 0) > 0.9999 ? AXIS_COLORS[a] : undefined }}
                aria-label={OP.rotateAbout(AXES[a])}
                disabled={disabled}
                onClick={() => {
                  const axis = [0, 0, 0];
                  axis[a] = 1;
                  editor.setDraft({ ...d, axis });
                  void editor.previewDraft();
                }}
              >
                {OP.axis(AXES[a])}
              </button>
            ))}
          </div>
          <div className="flex flex-wrap gap-2">
            <button type="button" className="rounded border border-line px-2 py-1 disabled:opacity-50" disabled={disabled || !bodies.some((b) => b.id === d.target || b.id === d.id)} onClick={() => editor.useBodyCenter()}>
              {op("useBoundingBoxCentre")}
            </button>
            <button type="button" className="rounded border border-line px-2 py-1 disabled:opacity-50" disabled={disabled} onClick={() => editor.beginPick("center")}>
              {picking === "center" ? op("clickRotationCentreModel") : op("pickRotationCentreView")}
            </button>
          </div>
          <p className="text-ink-dim">{op("rotateHint")}</p>
        </div>
      )}
      {num("radius", typeof d.inner_radius === "number" ? op("outerRadius") : op("radius"), positive)}
      {num("height", op("height"), positive)}
      {num("angle", d.kind === "mirror" ? op("angleMirrorAxisX") : d.kind === "circular_pattern" ? op("angleBetweenCopies") : op("angle"))}
      {num("amount", d.kind === "fillet" ? op("filletRadius") : op("chamferDistance"), positive)}
      {num("distance", d.kind === "offset_region" ? op("offsetDistancePositiveOutwards") : op("pushPullDistanceNegativeInwards"))}
      {(d.kind === "fillet" || d.kind === "chamfer") && (
        <div className="flex flex-col gap-1">
          <div className="flex items-center gap-2">
            <span>{OP.edgesChosen((d.edges ?? []).length)}</span>
            <button type="button" className="text-primary" disabled={disabled} onClick={() => set({ edges: [] })}>
              {op("clear")}
            </button>
          </div>
          <div className="flex flex-wrap gap-1">
            {(d.edges ?? []).map((e: string | number) => (
              <button key={String(e)} type="button" className="rounded bg-primary/10 px-1.5 py-0.5" disabled={disabled} onClick={() => editor.removeEdge(e)}>
                {OP.edge(e)}
              </button>
            ))}
          </div>
          <p className="text-ink-dim">{op("edgePickHint")}</p>
        </div>
      )}
      {d.kind === "push_face" && <p className="text-ink-dim">{OP.pushFace(d.face)}</p>}
      {d.kind === "extrude" && (
        <>
          <p className="text-ink-dim">{op("extrudeHint")}</p>
          {Array.isArray(d.profile?.origin) && (
            <Triple editor={editor} field="profile.origin" legend={op("sketchOrigin")} value={d.profile.origin} disabled={disabled} onChange={(origin) => set({ profile: { ...d.profile, origin } })} />
          )}
          {d.profile && <ProfileEditor profile={d.profile} disabled={disabled} onChange={(profile) => set({ profile })} />}
          {num("length", op("extrusionLength"))}
          <label className="flex flex-col gap-0.5 text-ink-dim">
            <span>{op("result")}</span>
            <select
              className={inputClass}
              value={d.combine ?? ""}
              disabled={disabled}
              onChange={(e) => {
                const next: Json = { ...d };
                delete next.target;
                if (e.target.value) next.combine = e.target.value;
                else delete next.combine;
                editor.setDraft(next as Operation);
                if (e.target.value) editor.beginPick("target");
              }}
            >
              <option value="">{op("createNewBody")}</option>
              <option value="union">{op("joinBody")}</option>
              <option value="subtract">{op("cutFromBody")}</option>
            </select>
          </label>
        </>
      )}
      {d.kind === "planar_face" && d.profile && <PlanarFaceFields editor={editor} profile={d.profile} disabled={disabled} onChange={(profile) => set({ profile })} />}
      {d.kind === "repair_gas_domain" && (
        <>
          <p className="text-ink-dim">{op("gasDomainConfirmHint")}</p>
          <p className="text-ink-faint">{op("gasDomainCandidateHint")}</p>
          {gasVolumes && <p className="text-ink-dim" data-testid="cad-gas-volumes">{OP.gasVolumes(gasVolumes[0], gasVolumes[1])}</p>}
          <button type="button" className="self-start rounded border border-line px-2 py-1" disabled={disabled} onClick={() => editor.beginPick("target")}>
            {op("chooseAnotherGasDomainModel")}
          </button>
        </>
      )}
    </div>
  );
});

/** The floating card of a move or rotate draft. */
export const TransformCard = observer(function TransformCard({ editor, draft, targetName }: { editor: CadEditorStore; draft: Operation; targetName: string | null }) {
  const rotate = draft.kind === "rotate";
  const planar = editor.isPlanar;
  const disabled = editor.busy || !!editor.dragStart;
  const set = (patch: Json) => editor.setDraft({ ...draft, ...patch });
  return (
    <div className="kor-card absolute right-3 top-3 z-20 flex w-[264px] flex-col gap-2 p-3 text-xs shadow-panel" data-testid="cad-transform-card">
      <div className="flex items-center gap-2">
        <span className="text-sm font-semibold text-ink">{rotate ? op("rotateTab") : op("moveTab")}</span>
        <span className="ml-auto text-ink-dim">{rotate ? "°" : "mm"}</span>
      </div>
      <div className="flex items-center gap-2">
        <span className="min-w-0 flex-1 truncate font-semibold">{targetName ?? op("chooseBodyPrompt")}</span>
        <button type="button" className="text-primary disabled:opacity-50" disabled={disabled} onClick={() => editor.beginPick("target")}>
          {op("chooseTargetAgain")}
        </button>
      </div>
      {rotate ? (
        <>
          <div className="flex gap-1">
            {(planar ? [2] : [0, 1, 2]).map((a) => (
              <button
                key={a}
                type="button"
                className="rounded border px-2 py-0.5 font-bold"
                style={{ color: AXIS_COLORS[a], borderColor: Math.abs(draft.axis?.[a] ?? 0) > 0.9999 ? AXIS_COLORS[a] : undefined }}
                aria-label={OP.rotateAbout(AXES[a])}
                disabled={disabled}
                onClick={() => {
                  const axis = [0, 0, 0];
                  axis[a] = 1;
                  editor.setDraft({ ...draft, axis });
                  void editor.previewDraft();
                }}
              >
                {AXES[a]}
              </button>
            ))}
          </div>
          <NumberField editor={editor} field="angle" label={op("angle")} value={draft.angle ?? 0} disabled={disabled} onChange={(angle) => set({ angle })} />
          <div className="text-ink-dim">{OP.rotationCentre((draft.origin ?? [0, 0, 0]).map((v: number) => v.toFixed(2)).join(" / "))}</div>
          <div className="flex gap-2">
            <button type="button" className="rounded border border-line px-2 py-0.5" disabled={disabled} onClick={() => editor.useBodyCenter()}>
              {op("bodyCentre")}
            </button>
            <button type="button" className="rounded border border-line px-2 py-0.5" disabled={disabled} onClick={() => editor.beginPick("center")}>
              {editor.picking === "center" ? op("picking") : op("pickCentre")}
            </button>
          </div>
          {!planar && (
            <details className="rounded border border-line px-2 py-1" data-testid="cad-rotation-custom">
              <summary className="cursor-pointer text-ink-dim">{op("customAxisCentre")}</summary>
              <div className="mt-1 flex flex-col gap-1">
                <Triple editor={editor} field="axis" legend={op("axisDirection")} value={draft.axis ?? [0, 0, 1]} disabled={disabled} onChange={(axis) => set({ axis })} />
                <Triple editor={editor} field="origin" legend={op("rotationCentre")} value={draft.origin ?? [0, 0, 0]} disabled={disabled} onChange={(origin) => set({ origin })} />
              </div>
            </details>
          )}
        </>
      ) : (
        <div className={`grid gap-1 ${planar ? "grid-cols-2" : "grid-cols-3"}`}>
          {(planar ? [0, 1] : [0, 1, 2]).map((a) => (
            <NumberField
              key={a}
              editor={editor}
              field={`offset.${a}`}
              label={`Δ${AXES[a]} (mm)`}
              color={AXIS_COLORS[a]}
              value={draft.offset?.[a] ?? 0}
              disabled={disabled}
              onChange={(v) => set({ offset: (draft.offset ?? [0, 0, 0]).map((x: number, i: number) => (i === a ? v : x)) })}
            />
          ))}
        </div>
      )}
      {!rotate && !planar && <CircleAlignmentFields editor={editor} draft={draft} disabled={disabled} />}
      <div className="text-ink-dim">{OP.snap(rotate)}</div>
      <button type="button" className="self-start text-primary disabled:opacity-50" disabled={disabled} onClick={() => set(rotate ? { angle: 0 } : { offset: [0, 0, 0] })}>
        {rotate ? op("resetAngle") : op("resetOffset")}
      </button>
      <div className={editor.error ? "text-danger" : "text-ink-dim"} role={editor.error ? "alert" : "status"}>
        {editor.error ? ruleText(editor.error) : editor.statusText}
      </div>
      <div className="flex gap-2">
        <button type="button" className="rounded border border-line px-2 py-1" onClick={() => editor.cancelOperation()}>
          {op("cancel")}
        </button>
        <button type="button" className="rounded bg-primary px-2 py-1 text-white disabled:opacity-50" disabled={!editor.canFinishOperation || editor.busy || !!editor.dragStart} onClick={() => editor.finishOperation()}>
          {op("finishOperation")}
        </button>
        {editor.canCancelEvaluation && (
          <button type="button" className="rounded border border-line px-2 py-1" onClick={() => editor.cancelEvaluation()}>
            {op("cancelComputation")}
          </button>
        )}
      </div>
      <div className="text-ink-faint">{op("finishingKeepsPreviewSavingPublishes")}</div>
      <div className="text-ink-faint">{op("escDuringDragUndoesDrag")}</div>
    </div>
  );
});

/** The move card's alignment of a circle of the target to a hole's circular edge. */
const CircleAlignmentFields = observer(function CircleAlignmentFields({ editor, draft, disabled }: { editor: CadEditorStore; draft: Operation; disabled: boolean }) {
  const alignment = editor.circleAlignment;
  const off = disabled || !draft.target || editor.invalidFields.size > 0;
  const direction = alignment?.destination ? alignmentDirection(alignment.destination.axis) : null;
  return (
    <div className="flex flex-col gap-1" data-testid="cad-circle-alignment">
      <div className="flex flex-wrap gap-2">
        <button type="button" className="rounded border border-line px-2 py-0.5 disabled:opacity-50" disabled={off} onClick={() => editor.beginCircleAlignment()}>
          {op("alignCentreHole")}
        </button>
        <button type="button" className="rounded border border-line px-2 py-0.5 disabled:opacity-50" disabled={off} onClick={() => editor.beginCircleAlignment(true)}>
          {op("pickReferenceCircularEdge")}
        </button>
      </div>
      {alignment?.destination && (
        <>
          <NumberField editor={editor} field="circle.depth" label={op("axialOffset")} value={alignment.depth} disabled={disabled} onChange={(depth) => editor.setCircleDepth(depth)} />
          {direction && <div className="text-ink-dim">{OP.direction(direction.map((v) => v.toFixed(3)).join(" / "))}</div>}
        </>
      )}
      <p className="text-ink-faint">{op("circleAlignHint")}</p>
    </div>
  );
});

/** The lower-left corner and size of a four-point profile, or null when it is not an axis-aligned rectangle. */
export function rectangleOf(points: unknown): { x: number; y: number; width: number; height: number } | null {
  if (!Array.isArray(points) || points.length !== 4) return null;
  const xs = points.map((p) => Number(p?.[0]));
  const ys = points.map((p) => Number(p?.[1]));
  if (![...xs, ...ys].every(Number.isFinite)) return null;
  const x = Math.min(...xs);
  const y = Math.min(...ys);
  const [x1, y1] = [Math.max(...xs), Math.max(...ys)];
  const corners = new Set(xs.map((px, i) => `${px === x ? 0 : px === x1 ? 1 : 2},${ys[i] === y ? 0 : ys[i] === y1 ? 1 : 2}`));
  if (corners.size !== 4 || [...corners].some((c) => c.includes("2"))) return null;
  return { x, y, width: x1 - x, height: y1 - y };
}

/** A planar face's profile: its origin (typed profiles), the rectangle or circle fields of a canvas drawing, and the profile editor. */
export const PlanarFaceFields = observer(function PlanarFaceFields({ editor, profile, disabled, onChange }: { editor: CadEditorStore; profile: Json; disabled: boolean; onChange(profile: Json): void }) {
  const tool = editor.planarDrawTool;
  const positive = (v: number) => v > 0;
  const field = (name: string, label: string, value: number, apply: (v: number) => void, rule?: (v: number) => boolean) => (
    <NumberField key={name} editor={editor} field={name} label={label} value={value} disabled={disabled} rule={rule} onChange={apply} />
  );
  const origin: number[] = Array.isArray(profile.origin) ? profile.origin : [0, 0, 0];
  const rect = tool === "rectangle" && profile.kind === "polygon" ? rectangleOf(profile.points) : null;
  const rebuild = (next: { x: number; y: number; width: number; height: number }) => {
    const base = rectangleProfile(next.x, next.y, next.width, next.height);
    onChange({ ...base, origin: profile.origin ?? base.origin, normal: profile.normal ?? base.normal, x_axis: profile.x_axis ?? base.x_axis });
  };
  const center: number[] = Array.isArray(profile.center) ? profile.center : [0, 0];
  const circle = tool === "circle" && profile.kind === "circle" && Number(profile.radius) > 0;
  const editorBody = <ProfileEditor profile={profile as never} fixedPlane disabled={disabled} onChange={onChange} />;
  return (
    <>
      <p className="text-ink-dim">{op("closedOutlineMakes2D")}</p>
      {!tool && (
        <div className="grid grid-cols-2 gap-1">
          {["X", "Y"].map((axis, i) =>
            field(`profile.origin.${i}`, OP.sketchOrigin(axis), Number(origin[i] ?? 0), (v) => onChange({ ...profile, origin: origin.map((c, j) => (j === i ? v : c)) })),
          )}
        </div>
      )}
      {rect && (
        <div className="grid grid-cols-2 gap-1" data-testid="planar-rectangle-fields">
          {field("rect.x", op("lowerLeftX"), rect.x, (x) => rebuild({ ...rect, x }))}
          {field("rect.y", op("lowerLeftY"), rect.y, (y) => rebuild({ ...rect, y }))}
          {field("rect.width", op("width"), rect.width, (width) => rebuild({ ...rect, width }), positive)}
          {field("rect.height", op("height"), rect.height, (height) => rebuild({ ...rect, height }), positive)}
        </div>
      )}
      {circle && (
        <div className="grid grid-cols-3 gap-1" data-testid="planar-circle-fields">
          {field("circle.x", op("centreX"), Number(center[0] ?? 0), (x) => onChange({ ...profile, center: [x, center[1] ?? 0] }))}
          {field("circle.y", op("centreY"), Number(center[1] ?? 0), (y) => onChange({ ...profile, center: [center[0] ?? 0, y] }))}
          {field("circle.radius", op("radius"), Number(profile.radius), (radius) => onChange({ ...profile, radius }), positive)}
        </div>
      )}
      {tool ? (
        <details className="rounded border border-line px-2 py-1">
          <summary className="cursor-pointer text-ink-dim">{op("verticesArcsSketchConstraints")}</summary>
          {editorBody}
        </details>
      ) : (
        editorBody
      )}
    </>
  );
});
