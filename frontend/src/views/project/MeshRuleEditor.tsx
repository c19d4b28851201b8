// The mesh panel's local refinement: distance refinements and local sizes
// as rule cards, the editor of one rule (targets picked through a viewport
// pick session on the prepared geometry, strength, sizes, the size
// transition drawing) and the named regions of the geometry version. The
// rules live in the mesh form as JSON texts; the editor applies whole lists.
import { observer } from "mobx-react-lite";
import { useEffect, useState } from "react";
import type { Json } from "../../authoring/commandEngine";
import { sizingSummary } from "../../authoring/meshGeneration";
import {
  applyRule,
  availableIds,
  checkRule,
  deleteRule,
  DEFAULT_SAMPLING,
  editIds,
  isDistanceRule,
  needsReselection,
  newRule,
  parseRules,
  regionsAtLevel,
  ruleKindKey,
  ruleLevels,
  ruleTextOf,
  sizeProfile,
  strengthDisabled,
  strengthSizes,
  targetSize,
  withTargetSize,
  type MeshRule,
  type RuleMode,
} from "../../authoring/meshRules";
import { useT } from "../../i18n/useT";
import { Button, cx } from "../../kit/controls";
import { clearViewportPickSession, finishViewportPicking, setViewportPickTarget } from "../../stores/pickSessionOps";
import { useProjectDetailStore } from "../projectDetailContext";
import { Note, NumberField, PanelSection, ScopeEditor } from "./panelKit";
import { usePanelText } from "./panelTexts";

const sig4 = (v: number) => String(Number(v.toPrecision(4)));

interface Edit {
  index: number | null;
  rule: MeshRule;
}

function SizeProfileDrawing({ rule, unit }: { rule: MeshRule; unit: string }) {
  const t = useT();
  if (!isDistanceRule(rule)) return null;
  const profile = sizeProfile(rule.size_min, rule.size_max, rule.dist_min, rule.dist_max);
  if (!profile) return null;
  return (
    <figure className="flex flex-col gap-1" data-testid="mesh-rule-profile">
      <svg width={280} height={70} viewBox="0 0 280 70" role="img" aria-label={t("mesh.refine.profileDescription")} className="rounded-kor border border-line bg-raised">
        <line x1={12} y1={60} x2={252} y2={60} className="stroke-line" strokeWidth={1} />
        <polyline points={profile.points} fill="none" className="stroke-primary" strokeWidth={2} />
        <text x={14} y={profile.nearY - 4} className="fill-ink-dim text-[9px]">{sig4(rule.size_min)}</text>
        <text x={250} y={profile.farY - 4} textAnchor="end" className="fill-ink-dim text-[9px]">{sig4(rule.size_max)}</text>
        <text x={12} y={69} className="fill-ink-faint text-[9px]">0</text>
        <text x={252} y={69} textAnchor="end" className="fill-ink-faint text-[9px]">{`${sig4(rule.dist_max)} ${unit || t("mesh.refine.sizeUnit")}`}</text>
      </svg>
      <figcaption className="text-[11px] text-ink-faint">{t("mesh.refine.rangeHelp")}</figcaption>
    </figure>
  );
}

const RuleEditor = observer(function RuleEditor({ mode, edit, rules, reference, onChange, onDone }: { mode: RuleMode; edit: Edit; rules: MeshRule[]; reference: number; onChange: (edit: Edit) => void; onDone: () => void }) {
  const store = useProjectDetailStore();
  const t = useT();
  const text = usePanelText();
  const topology = store.meshRefinementTopology;
  const form = store.mesh.meshForm ?? store.mesh.ensureMeshForm();
  const generation = String(store.record.activeSimulation?.geometry?.generation ?? "");
  const modelDimension = Number(store.authoring.params?.model?.dimension ?? store.record.activeSimulation?.dimension ?? 3);
  const unit = String(store.authoring.params?.model?.unit ?? "m");
  const disabled = store.mesh.meshGenerationInProgress;
  const { rule } = edit;
  const available = availableIds(topology, rule.entity_dim);
  const session = store.viewport.viewportPickSession;
  const target = session?.target.kind === "mesh-refinement" ? session.target : null;
  const ids = target?.selectedIds ?? [];
  const pickTarget = (entityDimension: number, selectedIds: number[]) => ({
    kind: "mesh-refinement" as const,
    ownerItemId: store.record.selectedItemId ?? "",
    simulationId: store.record.activeSimulationId ?? "",
    geometryGenerationId: generation,
    entityDimension,
    availableIds: availableIds(topology, entityDimension),
    selectedIds,
  });
  // The pick session follows the edited rule's level; a new level starts without ids.
  const setLevel = (dimension: number) => {
    onChange({ ...edit, rule: { ...rule, entity_dim: dimension } });
    setViewportPickTarget(store, pickTarget(dimension, []));
  };
  const check = checkRule(mode, rules, edit.index, { ...rule, entity_ids: ids }, available);
  const sizes = strengthSizes(reference, form.minSize);
  const regions = regionsAtLevel(topology, rule.entity_dim, modelDimension);
  const setNumber = (patch: Partial<Record<string, number>>) => onChange({ ...edit, rule: { ...rule, ...patch } as MeshRule });
  const apply = () => {
    store.mesh.applyMeshRuleForm(applyRule(form, mode, rules, edit.index, rule, ids, topology, generation));
    clearViewportPickSession(store);
    onDone();
  };
  const cancel = () => {
    clearViewportPickSession(store);
    onDone();
  };
  return (
    <div className="flex flex-col gap-2 rounded-kor border border-primary/60 p-2" data-testid="mesh-rule-editor">
      <ScopeEditor
        dimension={rule.entity_dim}
        availableDimensions={ruleLevels(mode, modelDimension)}
        availableIds={available}
        selectedIds={ids}
        active={!!session?.active && !!target}
        title={text("refinementTargets")}
        hint={t("mesh.refine.pickHint")}
        disabled={disabled}
        onActivate={() => setViewportPickTarget(store, pickTarget(rule.entity_dim, ids))}
        onFinish={() => finishViewportPicking(store)}
        onRemove={(id) => store.setMeshRefinementSelectedIds(ids.filter((x) => x !== id))}
        onSelectAll={(all) => store.setMeshRefinementSelectedIds(all)}
        onClear={(kept) => store.setMeshRefinementSelectedIds(kept)}
        onDimensionChange={setLevel}
        testId="mesh-rule-targets"
      />
      {regions.length > 0 && (
        <select
          className="kor-focus-ring rounded-kor border border-line bg-surface px-2 py-1 text-xs"
          aria-label={text("copyFromRegion")}
          value=""
          disabled={disabled}
          onChange={(e) => {
            const region = regions.find((r) => r.id === e.target.value);
            if (region) store.setMeshRefinementSelectedIds(region.members);
          }}
        >
          <option value="">{text("chooseRegion")}</option>
          {regions.map((r) => (
            <option key={r.id} value={r.id}>{`${r.name} (${r.members.length})`}</option>
          ))}
        </select>
      )}
      <div className="flex items-center gap-1" role="group" aria-label={t("mesh.refine.strength")}>
        {(["light", "medium", "strong"] as const).map((level, i) => (
          <Button key={level} size="sm" variant={targetSize(rule) === sizes[i] ? "primary" : "ghost"} disabled={disabled || strengthDisabled(rule, sizes[i])} onClick={() => onChange({ ...edit, rule: withTargetSize(rule, sizes[i]) })}>
            {t(`mesh.refine.${level}`)}
          </Button>
        ))}
        <span className="ml-auto text-xs text-ink-faint">
          {t("mesh.refine.base")}: {sig4(reference)} {unit}
        </span>
      </div>
      <div className="grid grid-cols-2 gap-2">
        <NumberField label={text("targetSize")} unit={unit} value={targetSize(rule)} disabled={disabled} testId="mesh-rule-size" onChange={(v) => onChange({ ...edit, rule: withTargetSize(rule, v ?? NaN) })} />
        {isDistanceRule(rule) && <NumberField label={text("influenceDistance")} unit={unit} value={rule.dist_max} disabled={disabled} onChange={(v) => setNumber({ dist_max: v ?? NaN })} />}
      </div>
      {isDistanceRule(rule) ? (
        <>
          <SizeProfileDrawing rule={rule} unit={unit} />
          <details className="text-xs">
            <summary className="cursor-pointer select-none text-ink-dim">{t("mesh.refine.advanced")}</summary>
            <div className="mt-2 grid grid-cols-2 gap-2">
              <NumberField label={text("farSize")} unit={unit} value={rule.size_max} disabled={disabled} onChange={(v) => setNumber({ size_max: v ?? NaN })} />
              <NumberField label={text("fineZoneWidth")} unit={unit} value={rule.dist_min} disabled={disabled} onChange={(v) => setNumber({ dist_min: v ?? NaN })} />
              <NumberField label={text("sampling")} integer value={rule.sampling ?? DEFAULT_SAMPLING} disabled={disabled} onChange={(v) => setNumber({ sampling: v ?? DEFAULT_SAMPLING })} />
            </div>
            <p className="mt-1 text-ink-faint">{t("mesh.refine.valuesHelp")}</p>
          </details>
        </>
      ) : (
        <Note>{t("mesh.local.valuesHelp")}</Note>
      )}
      {!check.ok && (
        <Note tone="warning" testId="mesh-rule-status">
          {check.reason === "selectFirst" ? t("mesh.refine.selectFirst") : t(mode === "distance" ? "mesh.refine.invalid" : "mesh.local.invalid")}
        </Note>
      )}
      <div className="flex justify-end gap-2">
        <Button size="sm" variant="ghost" onClick={cancel}>
          {t("common.cancel")}
        </Button>
        <Button size="sm" variant="primary" disabled={disabled || !check.ok} onClick={apply} data-testid="mesh-rule-apply">
          {t("mesh.refine.apply")}
        </Button>
      </div>
    </div>
  );
});

function ruleLine(rule: MeshRule, unit: string, text: ReturnType<typeof usePanelText>): string {
  const size = `${text("targetSize")} ${sig4(targetSize(rule))} ${unit}`;
  return isDistanceRule(rule) ? `${size} · ${text("influenceDistance")} ${sig4(rule.dist_max)} ${unit}` : size;
}

const GeometryRegions = observer(function GeometryRegions() {
  const store = useProjectDetailStore();
  const text = usePanelText();
  const items: Json[] = store.meshRefinementTopology?.named_regions?.items ?? [];
  return (
    <div className="flex flex-col gap-1 text-xs" data-testid="mesh-geometry-regions">
      <span className="font-medium text-ink">{text("geometryRegions")}</span>
      <span className="text-ink-faint">{text("regionsNote")}</span>
      {items.length === 0 ? (
        <span className="text-ink-faint">{text("noRegions")}</span>
      ) : (
        <ul className="flex flex-col gap-0.5">
          {items.map((r) => {
            const count = Array.isArray(r?.members) ? r.members.length : 0;
            const unresolved = !Array.isArray(r?.members) || (Array.isArray(r?.unresolved_members) && r.unresolved_members.length > 0);
            return (
              <li key={String(r?.id)} className="flex justify-between gap-2">
                <span className="truncate text-ink">{String(r?.name ?? r?.id)}</span>
                <span className={unresolved ? "text-warning" : "text-ink-dim"}>{unresolved ? text("regionReselect") : text(r?.entity_level === "domain" ? "regionEntities" : "regionFaces", { count })}</span>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
});

/** The local refinement section of the mesh panel. */
export const MeshRuleEditor = observer(function MeshRuleEditor() {
  const store = useProjectDetailStore();
  const t = useT();
  const text = usePanelText();
  const [mode, setMode] = useState<RuleMode>("distance");
  const [edit, setEdit] = useState<Edit | null>(null);
  const form = store.mesh.meshForm ?? store.mesh.ensureMeshForm();
  const topology = store.meshRefinementTopology;
  const generation = String(store.record.activeSimulation?.geometry?.generation ?? "");
  const modelDimension = Number(store.authoring.params?.model?.dimension ?? store.record.activeSimulation?.dimension ?? 3);
  const unit = String(store.authoring.params?.model?.unit ?? "m");
  const disabled = store.mesh.meshGenerationInProgress;
  const parsed = parseRules(mode, ruleTextOf(form, mode));
  const rules = (parsed.kind === "list" ? parsed.items : []) as MeshRule[];
  const count = ["distance", "local"].reduce((n, m) => {
    const p = parseRules(m as RuleMode, ruleTextOf(form, m as RuleMode));
    return n + (p.kind === "list" ? p.items.length : 0);
  }, 0);
  const reference = sizingSummary(form, store.meshSizePresets)?.reference ?? 0;
  useEffect(() => () => clearViewportPickSession(store), [store]);
  const startEdit = (next: Edit) => {
    setEdit(next);
    setViewportPickTarget(store, {
      kind: "mesh-refinement",
      ownerItemId: store.record.selectedItemId ?? "",
      simulationId: store.record.activeSimulationId ?? "",
      geometryGenerationId: generation,
      entityDimension: next.rule.entity_dim,
      availableIds: availableIds(topology, next.rule.entity_dim),
      selectedIds: next.index === null ? [] : editIds(next.rule, topology, generation),
    });
  };
  const switchMode = (next: RuleMode) => {
    if (next === mode) return;
    if (edit) clearViewportPickSession(store);
    setEdit(null);
    setMode(next);
  };
  const canAdd = !!topology && reference > 0 && parsed.kind !== "invalid" && !edit && !disabled;
  return (
    <PanelSection title={count ? t("mesh.panel.refinementCount", { count }) : t("mesh.panel.refinementEmpty")} testId="mesh-refinement">
      <div className="flex gap-1" role="group" aria-label={t("mesh.refine.title")}>
        {(["distance", "local"] as const).map((m) => (
          <Button key={m} size="sm" variant={mode === m ? "primary" : "secondary"} aria-pressed={mode === m} disabled={disabled} onClick={() => switchMode(m)}>
            {t(m === "distance" ? "mesh.panel.distanceMode" : "mesh.local.title")}
          </Button>
        ))}
      </div>
      <Note>{t(mode === "distance" ? "mesh.refine.help" : "mesh.local.help")}</Note>
      {parsed.kind === "invalid" && <Note tone="danger" testId="mesh-rules-invalid">{t(mode === "distance" ? "mesh.refine.invalid" : "mesh.local.invalid")}</Note>}
      {!topology && store.mesh.simulationGeometryPreview?.state !== "failed" && <Note testId="mesh-rules-topology">{t("mesh.refine.needsTopology")}</Note>}
      <ul className="flex flex-col gap-1.5" data-testid="mesh-rule-cards">
        {rules.map((rule, index) =>
          edit?.index === index ? null : (
            <li key={index} className={cx("flex flex-col gap-1 rounded-kor border border-line p-2 text-xs")} data-testid="mesh-rule-card">
              <span className="font-medium text-ink">
                {t(ruleKindKey(rule.entity_dim))} · {rule.entity_ids.join(", ")}
              </span>
              <span className="text-ink-dim">{ruleLine(rule, unit, text)}</span>
              {needsReselection(rule, topology, generation) && <span className="text-warning">{text("oldMeshIds")}</span>}
              <div className="flex gap-2">
                <Button size="sm" variant="ghost" disabled={!topology || !!edit || disabled} onClick={() => startEdit({ index, rule })}>
                  {text("editRule")}
                </Button>
                <Button size="sm" variant="ghost" disabled={!!edit || disabled} onClick={() => store.mesh.applyMeshRuleForm(deleteRule(form, mode, rules, index))}>
                  {t("common.delete")}
                </Button>
              </div>
            </li>
          ),
        )}
      </ul>
      {edit && <RuleEditor mode={mode} edit={edit} rules={rules} reference={reference} onChange={setEdit} onDone={() => setEdit(null)} />}
      <Button size="sm" icon="add" disabled={!canAdd} data-testid="mesh-rule-add" onClick={() => startEdit({ index: null, rule: newRule(mode, reference, form.minSize, modelDimension) })}>
        {text(mode === "distance" ? "addRefinementRule" : "addSizeRule")}
      </Button>
      {store.mesh.simulationGeometryPreview?.state === "ready" && <GeometryRegions />}
    </PanelSection>
  );
});
