// The geometry side of the workspace viewport: the CAD assembly viewport of
// the store's assembly view (else of the geometry's preview) beside the structure panel at its right, both
// clear of the docked properties panel (`leftInset` pixels at the left).
// Loaded on demand with three.js.
import { observer } from "mobx-react-lite";
import { useEffect, useMemo, useState } from "react";
import type { ProjectDetailStore } from "../stores/projectDetailStore";
import { appStore } from "../stores/appStore";
import { CadStructurePanel } from "../views/project/CadStructurePanel";
import { levelDimension } from "../authoring/pickScopes";
import { useT } from "../i18n/useT";
import { pickSessionHint } from "../viewer/pickCandidates";
import CadAssemblyViewport from "./CadAssemblyViewport";
import { pickedCadEntities, type PickedIds } from "./pickedEntities";
import { cadGeometryPreviewUrl } from "../stores/cadAssemblyOps";

/** The filter a pick target's entities are picked with: faces for boundaries and face refinements. */
export function pickFilterOf(target: { kind: string; entityLevel?: string; entityDimension?: number } | null | undefined): "volume" | "face" | null {
  if (!target) return null;
  if (target.kind === "mesh-refinement") return target.entityDimension === 2 ? "face" : "volume";
  if (target.entityLevel === "boundary") return "face";
  return target.entityLevel === "domain" || target.kind === "material" ? "volume" : null;
}

const CadGeometryView = observer(function CadGeometryView({ store, leftInset = 0 }: { store: ProjectDetailStore; leftInset?: number }) {
  const t = useT();
  const view = store.cad.cadAssembly;
  const [note, setNote] = useState<{ text: string; error: boolean } | null>(null);
  // The structure panel joins a frame after the viewport, so that the viewport's loading starts
  // before a large tree is laid out.
  const [panelShown, setPanelShown] = useState(false);
  useEffect(() => {
    const frame = requestAnimationFrame(() => setPanelShown(true));
    return () => cancelAnimationFrame(frame);
  }, []);
  const session = store.viewport.viewportPickSession;
  const picking = session?.active ? session.target : null;
  // What is drawn as picked: a refinement's faces, volumes, curves or points, or a named region's faces.
  const target: any = session?.target ?? null;
  const region: any = target?.kind === "selection" ? (store.authoring.selectionCatalog?.items ?? []).find((i: any) => i?.id === target.selectionId) : null;
  const regionFaces = region && levelDimension(String(region.entity_level), Number(store.authoring.selectionCatalog?.model_dimension) === 2 ? 2 : 3) === 2;
  const picks: PickedIds | null =
    target?.kind === "mesh-refinement"
      ? { dimension: Number(target.entityDimension), ids: target.selectedIds }
      : regionFaces
        ? { dimension: 2, ids: (region.members ?? []).map((m: any) => Number(m?.source_tag)) }
        : null;
  const topology = store.meshRefinementTopology;
  const picked = useMemo(() => pickedCadEntities(picks, topology, view?.nodes ?? {}), [JSON.stringify(picks), topology, view]); // eslint-disable-line react-hooks/exhaustive-deps
  const pickNode = async (id: string): Promise<boolean> => {
    if (!store.viewport.viewportPickSession?.active) return false;
    const result = await store.pickCadAssemblyNode(id, true);
    setNote(result.error ? { text: result.error, error: true } : null);
    return result.handled;
  };
  const areaPick = (ids: string[], add: boolean) => {
    void store.pickCadAssemblyNodes(ids, add).then((result) => setNote(result.error ? { text: result.error, error: true } : null));
  };
  return (
    <div className="absolute inset-y-0 right-0 flex" style={{ left: leftInset }}>
      <div className="relative min-w-0 flex-1">
        <CadAssemblyViewport
          projectId={store.projectId}
          view={view?.view_id ? view : null}
          geometryPreviewUrl={cadGeometryPreviewUrl(store)}
          selectedNodeID={picks ? null : store.cad.selectedCadAssemblyNodeID}
          hiddenNodeIDs={store.cad.hiddenCadAssemblyNodeIDs}
          focusRequest={store.cad.cadAssemblyFocusRequest}
          onSelectNode={(id) => store.cad.selectCadAssemblyNode(id)}
          onPickNode={pickNode}
          onAreaPick={picking ? areaPick : undefined}
          pickedFaceIDs={picked.faceIDs}
          pickedEntities={picked}
          pickFilter={pickFilterOf(picking)}
          pickHint={pickSessionHint(session, t, appStore.ui.language)}
          onHideNode={(id) => store.cad.setCadAssemblyNodeHidden(id, true)}
          onIsolateNode={(id) => store.cad.isolateCadAssemblyNode(id)}
          onRestoreHidden={() => store.cad.showAllCadAssemblyNodes()}
        />
        {picking && note && (
          <div className="absolute left-1/2 top-3 -translate-x-1/2 rounded bg-surface/90 px-3 py-1 text-xs text-danger shadow-panel" role="alert" data-testid="cad-pick-note">
            {note.text}
          </div>
        )}
      </div>
      <aside className="flex w-64 shrink-0 flex-col border-l border-line bg-surface p-2">
        {panelShown && <CadStructurePanel store={store} placement="panel" viewportActive />}
      </aside>
    </div>
  );
});

export default CadGeometryView;
