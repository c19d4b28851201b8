// The geometry source view of the properties panel: the CAD editor entry,
// the upload zone and the project's geometry library. Loaded on demand.
import { observer } from "mobx-react-lite";
import { useRef, useState } from "react";
import { errorText } from "../api/client";
import { localText, type LocalTextName } from "../i18n/localTexts";
import { useT } from "../i18n/useT";
import { appStore } from "../stores/appStore";
import type { ProjectDetailStore } from "../stores/projectDetailStore";

type Json = Record<string, any>;
const EDITABLE = /\.(step|stp|brep)$/i;

/** A byte count as B, KB, MB or GB (1024 based, one decimal); "-" when unknown. */
export function sizeText(bytes: unknown): string {
  const n = Number(bytes);
  if (bytes === null || bytes === undefined || !Number.isFinite(n) || n < 0) return "-";
  if (n < 1024) return `${n} B`;
  const units = ["KB", "MB", "GB"];
  let v = n / 1024;
  let i = 0;
  while (v >= 1024 && i < units.length - 1) {
    v /= 1024;
    i++;
  }
  return `${v.toFixed(1)} ${units[i]}`;
}

const READINESS_KEYS: Record<string, string> = { ready: "geometry.ready", processing: "geometry.preparing", failed: "geometry.failed" };

/** The readiness rows of the geometry source: display, picking, assignment from geometry. */
export function readinessRows(store: ProjectDetailStore): { key: string; state: string; action: string | null }[] {
  const state = store.cad.cadAssembly?.state ?? {};
  const row = (key: string, value: string, action: string) => ({ key, state: READINESS_KEYS[value] ?? "geometry.notPrepared", action: value === "ready" || value === "processing" ? null : action });
  const picking = store.cad.cadAssemblyError ? "failed" : String(state.assembly ?? "");
  const binding: any = store.mesh.meshBindingStatus;
  const mesh: any = store.mesh.projectAssets?.mesh;
  const active: Json = (mesh?.generations ?? []).find((g: Json) => g?.id === mesh?.active);
  const current = !!active?.parent_geometry && active.parent_geometry === store.record.activeSimulation?.geometry?.generation;
  const bound = (binding?.mode ?? binding?.binding?.mode) === "cad_bound" && current;
  return [
    row("geometry.display", String(state.display ?? ""), "common.retry"),
    row("geometry.topology", picking, "geometry.prepare"),
    { key: "geometry.assignment", state: bound ? "geometry.ready" : "geometry.needsMesh", action: null },
  ];
}

const Readiness = observer(function Readiness({ store }: { store: ProjectDetailStore }) {
  const t = useT();
  return (
    <div className="rounded-kor border border-line p-2 text-xs" data-testid="geometry-readiness">
      <div className="mb-1 font-semibold text-ink">{t("geometry.readinessTitle")}</div>
      {readinessRows(store).map((r) => (
        <div key={r.key} className="flex items-center gap-2 py-0.5">
          <span className="w-28 shrink-0 text-ink-dim">{t(r.key)}</span>
          <span className={`min-w-0 flex-1 ${r.state === "geometry.ready" ? "text-success" : r.state === "geometry.failed" ? "text-danger" : "text-ink"}`}>{t(r.state)}</span>
          {r.action && (
            <button type="button" className="rounded border border-line px-1.5 text-ink" onClick={() => void store.loadCadAssembly({ ensure: true })}>
              {t(r.action)}
            </button>
          )}
        </div>
      ))}
      <p className="mt-1 text-ink-faint">{text("preparedBy")}</p>
    </div>
  );
});


const text = (name: LocalTextName<"geometrySource">) => localText(appStore.ui.language, "geometrySource", name);

const itemName = (item: Json) => String(item?.name || item?.original_name || item?.source_name || "");

export const GeometrySourceView = observer(function GeometrySourceView({ store }: { store: ProjectDetailStore }) {
  const t = useT();
  const file = useRef<HTMLInputElement>(null);
  const [openError, setOpenError] = useState<string | null>(null);
  const items: Json[] = store.record.geometryLibrary?.items ?? [];
  const activeId = store.record.geometryLibrary?.active_id;
  const active = items.find((i) => i.id === activeId);
  const editor = store.cadEditor;
  const busy = !!editor?.busy;
  const sourceName = String(active?.source_name ?? active?.original_name ?? "");
  const unsupported = !!active && sourceName !== "" && !EDITABLE.test(sourceName);
  const error = openError ?? (editor && !editor.isOpen ? editor.error : "");
  const displayReady = store.cad.cadAssembly?.state?.display === "ready";
  const processing = Object.values(store.cad.cadAssembly?.state ?? {}).some((v) => v === "processing");
  const open = async () => {
    setOpenError(null);
    try {
      const e = await store.ensureCadEditor();
      await e.open();
    } catch (err) {
      setOpenError(errorText(err));
    }
  };
  return (
    <div className="flex flex-col gap-3 text-sm" data-testid="geometry-source-view">
      <div className="flex flex-col gap-1">
        <button
          type="button"
          className="rounded-kor bg-primary px-3 py-1.5 text-sm text-white disabled:cursor-not-allowed disabled:opacity-50"
          disabled={store.mesh.geometryUploadInProgress || busy || unsupported}
          onClick={() => void open()}
          data-testid="cad-editor-open"
        >
          {text(busy && !editor?.isOpen ? "opening" : items.length > 0 ? "edit" : "create")}
        </button>
        {unsupported && (
          <p className="text-xs text-ink-dim">{text("unsupported").replace("{name}", itemName(active!))}</p>
        )}
        {!unsupported && error && (
          <p className="text-xs text-danger" role="alert">
            {`${text("openFailed")}${error}`}
          </p>
        )}
      </div>
      {active && <Readiness store={store} />}
      <div className="rounded-kor border border-dashed border-line p-3 text-xs text-ink-dim">
        <div className="font-semibold text-ink">{store.mesh.geometryUploadInProgress ? text("uploading") : t("projectDetail.properties.uploadGeometry")}</div>
        <div>{t("projectDetail.properties.supportedFormats", { formats: ".step, .stp, .iges, .igs, .brep" })}</div>
        <div>{t("projectDetail.properties.geometryOptionalHint")}</div>
        <input
          ref={file}
          type="file"
          accept=".step,.stp,.iges,.igs,.brep"
          className="hidden"
          onChange={(e) => {
            const chosen = e.target.files?.[0];
            if (chosen) void store.uploadGeometryFile(chosen);
            e.target.value = "";
          }}
        />
        <button type="button" className="mt-2 rounded border border-line px-2 py-1 text-ink" disabled={store.mesh.geometryUploadInProgress} onClick={() => file.current?.click()}>
          {t("projectDetail.properties.selectFile")}
        </button>
        {store.mesh.geometryUploadMessage && <div className={/error/i.test(store.mesh.geometryUploadMessage) && !store.mesh.geometryUploadInProgress ? "mt-1 text-danger" : "mt-1"}>{store.mesh.geometryUploadMessage}</div>}
      </div>
      <div>
        <div className="mb-1 text-xs font-semibold text-ink-dim">{t("projectDetail.properties.geometryLibraryTitle")}</div>
        {items.length === 0 && !store.mesh.geometryUploadInProgress && <div className="text-xs text-ink-faint">{t("projectDetail.properties.noGeometrySource")}</div>}
        {items.map((item) => (
          <div key={item.id} className={`flex items-center gap-2 rounded px-2 py-1 text-xs ${item.id === activeId ? "bg-primary/10" : ""}`}>
            <button type="button" className="min-w-0 flex-1 text-left" onClick={() => store.selectItem(`geometry-item-${item.id}`)}>
              <div className="truncate font-semibold text-ink">{itemName(item)}</div>
              <div className="text-ink-dim">
                {sizeText(item.size)}
                {item.id === activeId && ` · ${displayReady ? `${t("projectDetail.properties.geometryPreviewAvailable")}: ✓` : `Source file: ${item.source_name ?? ""}`}`}
              </div>
            </button>
            <button type="button" className="material-symbols-outlined text-[16px] text-ink-faint hover:text-danger" aria-label={t("projectDetail.tree.delete")} onClick={() => void store.deleteGeometryItem(item.id)}>
              delete
            </button>
          </div>
        ))}
      </div>
      {active && (
        <div className="flex flex-col gap-1">
          <button
            type="button"
            className="flex items-center justify-center gap-1 rounded border border-line px-2 py-1 text-xs text-ink disabled:opacity-50"
            disabled={processing}
            onClick={() => void store.loadCadAssembly({ ensure: true })}
            data-testid="geometry-preview-generate"
          >
            {processing && <span className="material-symbols-outlined animate-spin text-[14px]">progress_activity</span>}
            {t(displayReady ? "projectDetail.properties.geometryPreviewRegenerate" : "projectDetail.properties.geometryPreviewGenerate")}
          </button>
          {store.cad.cadAssemblyError && !processing && (
            <p className="text-xs text-warning" role="alert">
              {store.cad.cadAssemblyError}
            </p>
          )}
        </div>
      )}
    </div>
  );
});

export default GeometrySourceView;
