// The control region at the top right of the mesh and result viewport: the
// "topology" control, whose panel lists the named regions of the calculation
// mesh ("Mesh regions") or, over a geometry preview, shows the CAD structure.
// Loaded on demand.
import { observer } from "mobx-react-lite";
import { useEffect, useRef } from "react";
import { useT } from "../../i18n/useT";
import { Icon, IconButton } from "../../kit/controls";
import { relevantCadGeometry } from "../../stores/cadAssemblyOps";
import type { ProjectDetailStore } from "../../stores/projectDetailStore";
import { viewportChrome, displayPolicy } from "../../viewer/viewportPolicy";
import { sceneFacts, sceneIntent } from "../../viewer/viewportScene";
import { CadStructurePanel } from "./CadStructurePanel";
import MeshRegionList from "./MeshRegionList";
import { usePanelText } from "./panelTexts";
import { useViewportControls } from "./ProjectViewportFrame";

export const TOPOLOGY_CONTROL = "topology";

export interface TopologyControlItem {
  state: "enabled" | "hidden";
  kind: "cad-topology" | "mesh-regions";
  /** The scene shows the project's geometry preview (the CAD assembly is made sure of for it). */
  geometryPreview: boolean;
}


/**
 * The topology control of the mesh and result viewport, enabled as the layer
 * rules say: the CAD structure over a geometry preview, else the mesh-region list.
 */
export function topologyControlItem(store: ProjectDetailStore): TopologyControlItem {
  const facts = sceneFacts(store);
  const intent = sceneIntent(facts);
  const policy = displayPolicy(intent, { itemType: facts.item?.type ?? null, hasPickTarget: !!facts.pickTarget, pickSessionActive: facts.pickSessionActive });
  const hasCadStructure = !!store.cad.cadAssembly?.view_id;
  const chrome = viewportChrome(intent, policy, { hasData: true, cadAssemblyActive: false, hasCadStructure });
  const kind = chrome.geometryPreview ? "cad-topology" : "mesh-regions";
  return { state: chrome.topologyControl, kind, geometryPreview: chrome.geometryPreview };
}

/** The panel's height limit for a frame of `frameHeight` pixels. */
export function controlPanelHeight(frameHeight: number, legend: boolean): number {
  const d = Math.max(160, frameHeight - 264);
  return legend ? Math.min(d, Math.max(80, frameHeight / 2 - 192)) : d;
}

const ViewportControlRegion = observer(function ViewportControlRegion({ store }: { store: ProjectDetailStore }) {
  const t = useT();
  const ft = usePanelText();
  const controls = useViewportControls();
  const item = topologyControlItem(store);
  const open = controls?.activeId === TOPOLOGY_CONTROL;
  const enabled = item.state === "enabled";

  useEffect(() => {
    if (open && !enabled) controls?.unavailable();
  }, [open, enabled, controls]);

  // Each request for the mesh-region panel opens the control while it is enabled.
  const request = store.mesh.meshRegionPanelRequest;
  const seen = useRef(request);
  useEffect(() => {
    if (request === seen.current) return;
    seen.current = request;
    if (enabled) controls?.open(TOPOLOGY_CONTROL);
  }, [request, enabled, controls]);

  // Over the geometry preview the structure is the CAD assembly of the relevant geometry, made sure of once per geometry.
  const relevant = item.geometryPreview && !store.viewport.testVtkUrl ? relevantCadGeometry(store) : null;
  const key = relevant ? JSON.stringify([relevant.item.id, relevant.generation, relevant.simulationId]) : "";
  useEffect(() => {
    if (key) void store.loadCadAssembly({ ensure: true });
  }, [store, key]);

  if (!enabled || !controls) return null;
  const label = item.kind === "cad-topology" ? t("projectDetail.authored.topology.structureTitle") : ft("meshRegions");
  return (
    <div className="pointer-events-none absolute right-3 top-[148px] z-20 flex items-start gap-2" data-region="control-region" data-testid="viewport-control-region">
      {open && (
        <section
          className="kor-card pointer-events-auto flex w-[320px] flex-col gap-1 p-2 shadow-panel"
          style={{ maxHeight: controlPanelHeight(controls.frameHeight, false) }}
          aria-label={label}
          data-testid="viewport-control-panel"
          data-kind={item.kind}
        >
          <div className="flex items-center gap-2 text-sm font-semibold text-ink">
            <Icon name="account_tree" className="!text-[18px] text-ink-dim" />
            <span className="min-w-0 flex-1 truncate">{label}</span>
            <IconButton icon="close" size={24} label={`${t("common.close")} ${label}`} onClick={() => controls.close()} />
          </div>
          <div className="flex min-h-0 flex-1 flex-col">
            {item.kind === "cad-topology" ? <CadStructurePanel store={store} placement="panel" hideHeader /> : <MeshRegionList store={store} />}
          </div>
        </section>
      )}
      <IconButton
        icon="account_tree"
        label={label}
        active={open}
        aria-expanded={open}
        className="pointer-events-auto border border-line bg-surface/90 shadow-panel"
        data-testid="viewport-control-topology"
        onClick={() => controls.toggle(TOPOLOGY_CONTROL)}
      />
    </div>
  );
});

export default ViewportControlRegion;
