// The derived-view seed sketch and the derived-value point and region picks:
// short sessions that the viewport feeds with picked points and ids and whose
// results the derivation editors read. The store forwards to these.
import type { Json } from "../authoring/commandEngine";
import { sizeSeedFromPoint, unit, type SeedGeometry, type Vec3 } from "../authoring/seedSketch";
import type { ViewportStore } from "./viewportState";

export function clearDerivedSketches(store: ViewportStore): void {
  store.derivedViewSeedSketchSession = null;
  store.derivedViewSeedSketchResult = null;
  store.derivedValuePointPickTarget = null;
  store.derivedValuePointPickResult = null;
  store.derivedValueRegionPickSession = null;
  store.derivedValueRegionPickResult = null;
}

export function beginDerivedViewSeedPick(store: ViewportStore, seed: SeedGeometry): void {
  store.derivedValuePointPickTarget = null;
  store.derivedValueRegionPickSession = null;
  store.derivedViewSeedSketchResult = null;
  store.derivedViewSeedSketchSession = { phase: "center", start: seed, geometry: seed };
}

/** The picked centre and normal; a point seed is complete, other shapes go on to their size. */
export function acceptDerivedViewSeedCenter(store: ViewportStore, center: Vec3, normal: Vec3): void {
  const session = store.derivedViewSeedSketchSession;
  const n = unit(normal);
  if (!session || session.phase !== "center" || !n) return;
  const geometry = { ...session.geometry, center, normal: n };
  if (geometry.shape === "point") {
    store.derivedViewSeedSketchSession = null;
    store.derivedViewSeedSketchResult = { status: "complete", geometry };
    return;
  }
  store.derivedViewSeedSketchSession = { ...session, phase: "size", geometry };
  store.derivedViewSeedSketchResult = { status: "preview", geometry };
}

export function previewDerivedViewSeedSize(store: ViewportStore, point: Vec3): void {
  const session = store.derivedViewSeedSketchSession;
  if (session?.phase !== "size") return;
  store.derivedViewSeedSketchResult = { status: "preview", geometry: sizeSeedFromPoint(session.geometry, point) };
}

export function completeDerivedViewSeedPick(store: ViewportStore, point: Vec3): void {
  const session = store.derivedViewSeedSketchSession;
  if (session?.phase !== "size") return;
  store.derivedViewSeedSketchSession = null;
  store.derivedViewSeedSketchResult = { status: "complete", geometry: sizeSeedFromPoint(session.geometry, point) };
}

export function cancelDerivedViewSeedPick(store: ViewportStore): void {
  const session = store.derivedViewSeedSketchSession;
  if (!session) return;
  store.derivedViewSeedSketchSession = null;
  store.derivedViewSeedSketchResult = { status: "cancel", geometry: session.start };
}

/** Ends the sketch without a result (the editor closed). */
export function finishDerivedViewSeedPick(store: ViewportStore): void {
  store.derivedViewSeedSketchSession = null;
}

export function clearDerivedViewSeedSketchResult(store: ViewportStore): void {
  store.derivedViewSeedSketchResult = null;
}

export function beginDerivedValuePointPick(store: ViewportStore, target: Json): void {
  store.derivedViewSeedSketchSession = null;
  store.derivedValueRegionPickSession = null;
  store.derivedValuePointPickResult = null;
  store.derivedValuePointPickTarget = target;
}

export function acceptDerivedValuePointPick(store: ViewportStore, position: Vec3): void {
  if (store.derivedValuePointPickTarget === null) return;
  store.derivedValuePointPickResult = { target: store.derivedValuePointPickTarget, position };
  store.derivedValuePointPickTarget = null;
}

export function beginDerivedValueRegionPick(store: ViewportStore, jobId: string, scopeKind: string, ids: number[]): void {
  store.derivedViewSeedSketchSession = null;
  store.derivedValuePointPickTarget = null;
  store.derivedValueRegionPickSession = { jobId, scopeKind, ids: [...new Set(ids)].sort((a, b) => a - b) };
}

/** Each picked id goes in or out of the set; the new set is published. */
export function acceptDerivedValueRegionPick(store: ViewportStore, picked: number[]): void {
  const session = store.derivedValueRegionPickSession;
  if (!session) return;
  const ids = new Set(session.ids);
  for (const id of new Set(picked)) {
    if (ids.has(id)) ids.delete(id);
    else ids.add(id);
  }
  const next = { ...session, ids: [...ids].sort((a, b) => a - b) };
  store.derivedValueRegionPickSession = next;
  store.derivedValueRegionPickResult = next;
}

export function endDerivedValueRegionPick(store: ViewportStore): void {
  store.derivedValueRegionPickSession = null;
}
