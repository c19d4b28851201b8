// The geometry editor's canvas as a React view: mounts the three.js canvas
// (editViewMount) once per projection, forwards prop changes to it, and lays
// its HTML controls over it at the places the canvas reports.
import { useEffect, useRef, useState } from "react";
import { useT } from "../../i18n/useT";
import { ruleText } from "./drawTexts";
import { labelEditMarkers } from "./editMarkers";
import { mountEditView } from "./editViewMount";
import type { CadEditViewProps, Drag, EditMenu, EditViewApi, EditViewController, Json } from "./editViewParts";
import { EditFilterBar, EditHandleControls, EditSelectionToolbar, EditViewMenu } from "./EditViewOverlays";
import { useHandleEntry } from "./useHandleEntry";

export type { CadEditViewProps, EditViewController } from "./editViewParts";

export default function CadEditView(props: CadEditViewProps) {
  const t = useT();
  const host = useRef<HTMLDivElement>(null);
  const propsRef = useRef(props);
  propsRef.current = props;
  const api = useRef<EditViewApi | null>(null);
  const [overlay, setOverlay] = useState<Json>({});
  const [menu, setMenu] = useState<EditMenu | null>(null);
  const [warning, setWarning] = useState<string | null>(null);
  const [walkText, setWalkText] = useState("");
  const dragRef = useRef<Drag | null>(null);
  const liveValue = useRef<number | number[] | null>(null);
  const chosenAxis = useRef<number | null>(null);
  const controllerRef = useRef<EditViewController | null>(null);
  const { scene } = props;
  const m = scene.manipulation;
  const handleEntry = useHandleEntry(m, chosenAxis, props.onEvent);
  const { setEntry } = handleEntry;

  useEffect(
    () => mountEditView(host.current!, { propsRef, api, controllerRef, dragRef, liveValue, chosenAxis, setOverlay, setEntry, setMenu, setWarning, setWalkText }),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [props.planar],
  );
  // The model display follows the model; selection, hiding and the handle only refresh it.
  useEffect(() => {
    liveValue.current = null;
    api.current?.rebuild();
  }, [scene.model, scene.inputModel]);
  useEffect(() => {
    if (!dragRef.current) liveValue.current = null;
    api.current?.refresh();
  }, [scene.selection, scene.hiddenBodies, scene.regionMembers, scene.selectedEdges, scene.bodyRoles, m?.id, m?.kind, JSON.stringify(m?.value), m?.enabled, props.referenceDisplay?.axes, props.referenceDisplay?.grid]);
  // A new manipulation ends a running drag without events and closes the entry.
  useEffect(() => {
    dragRef.current = null;
    chosenAxis.current = null;
    setEntry(null);
  }, [m?.id, m?.sceneKey, m?.kind]);
  useEffect(() => setMenu(null), [scene.key]);
  // The markers made with the view follow a language switch (a new `t`).
  useEffect(() => {
    if (host.current) labelEditMarkers(host.current);
  }, [t]);

  const label = overlay.label;
  const toolbar = overlay.toolbar;
  const controller = controllerRef.current as (EditViewController & { rotationCentre?(p: number[] | null): void }) | null;
  return (
    <div className="relative h-full w-full select-none overflow-hidden" data-testid="cad-edit-view" data-scene={scene.key} data-handle={m ? `${m.kind}:${JSON.stringify(m.value)}` : ""} data-walk={walkText} data-handle-tip={overlay.tip ? `${Math.round(overlay.tip.x)},${Math.round(overlay.tip.y)}` : ""} data-handle-planes={(overlay.planes ?? []).join(" ")}>
      <div ref={host} className="absolute inset-0" />
      {overlay.caption && (
        <div className="pointer-events-none absolute left-3 top-2 text-xs text-ink-dim" data-testid="cad-grid-caption">
          {overlay.caption}
        </div>
      )}
      {(overlay.axisLabels ?? []).map((l: Json) => (
        <div key={l.text} className="pointer-events-none absolute flex items-center justify-center text-xs font-semibold" style={{ left: l.x - (l.wide ? 45 : 14), top: l.y - (l.wide ? 11 : 14), width: l.wide ? 90 : 28, height: l.wide ? 22 : 28, color: l.color }}>
          {l.text}
        </div>
      ))}
      {label && !label.hidden && <EditHandleControls label={label} axisButtons={overlay.axisButtons ?? []} m={m} chosenAxis={chosenAxis} entry={handleEntry} onEvent={props.onEvent} />}
      {toolbar && !toolbar.hidden && <EditSelectionToolbar toolbar={toolbar} onEvent={props.onEvent} />}
      <EditFilterBar scene={scene} onFilterChange={props.onFilterChange} />
      {warning && <div className="pointer-events-none absolute bottom-2 left-3 text-xs text-warning">{ruleText(warning)}</div>}
      {menu && <EditViewMenu menu={menu} controller={controller} onClose={() => setMenu(null)} />}
    </div>
  );
}
