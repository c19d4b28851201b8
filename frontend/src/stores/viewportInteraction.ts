// What the user does with the model in the viewport: the active tool and
// selection filter, the selected candidate, the pinned probe and the hidden
// mesh regions. Reset (all but the tool and filter) whenever a new data set
// is shown.
import { makeAutoObservable, observable } from "mobx";
import type { AnnotationFilter } from "../viewer/annotationBadges";
import type { SelectionFilter } from "../viewer/pickCandidates";
import type { FieldSample } from "../viewer/viewportPicking";

export type ViewportTool = "inspect" | "probe";

export interface ViewportPick {
  /** The hit cell. */
  cellId: number;
  position: [number, number, number];
  normal: [number, number, number] | null;
  distance: number;
  /** The hit cell's domain id, when the data carries one. */
  domainId: number | null;
  /** The picked candidate: its key, its highlight's cells and the group that hiding it hides. */
  key?: string;
  cellIds?: readonly number[];
  shape?: "surface" | "line" | "point";
  group?: string | null;
}

export interface PinnedProbe extends ViewportPick {
  arrayName: string | null;
  unit: string;
  sample: FieldSample | null;
  /** Where the probe sits on screen (CSS pixels in the viewport), for the card. */
  anchor: { x: number; y: number };
  depth?: { index: number; total: number } | null;
}

/** Hidden mesh regions by group key: "domain:2", "bc:3", "edge:4", "point:0", "cell:17". */
const groupOrder = (key: string) => {
  const [kind, id] = key.split(":");
  return { rank: ["point", "edge", "bc", "cell", "domain"].indexOf(kind), id: Number(id) };
};

export class ViewportInteractionState {
  tool: ViewportTool = "inspect";
  /** What a pick selects in mesh and geometry scenes; kept across data sets. */
  selectionFilter: SelectionFilter = "face";
  selected: ViewportPick | null = null;
  probe: PinnedProbe | null = null;
  hiddenGroups: string[] = [];
  /** Which condition badges are shown; kept across data sets. */
  annotationFilter: AnnotationFilter = { mode: "category", categories: { boundary: true, source: true, port: true } };
  /** The badge under the pointer (its annotation key). */
  hoveredAnnotation: string | null = null;
  /** Counts data sets shown; picks of an older one are dropped. */
  dataVersion = 0;

  constructor() {
    // Picks are replaced whole; their cell lists may be long and are not made observable.
    makeAutoObservable(this, { selected: observable.ref, probe: observable.ref }, { autoBind: true });
  }

  /** A new data set: nothing selected, probed or hidden. */
  reset(): void {
    this.selected = null;
    this.probe = null;
    this.hiddenGroups = [];
    this.hoveredAnnotation = null;
    this.dataVersion += 1;
  }

  /** Turning the probe on or off drops the pinned probe. */
  setTool(tool: ViewportTool): void {
    if (tool !== this.tool) this.probe = null;
    this.tool = tool;
  }

  /** Choosing a filter leaves probe mode. */
  setSelectionFilter(filter: SelectionFilter): void {
    this.selectionFilter = filter;
    this.setTool("inspect");
  }

  setAnnotationFilter(filter: AnnotationFilter): void {
    this.annotationFilter = filter;
  }

  setHoveredAnnotation(key: string | null): void {
    this.hoveredAnnotation = key;
  }

  select(pick: ViewportPick | null): void {
    this.selected = pick;
  }

  pinProbe(probe: PinnedProbe | null): void {
    this.probe = probe;
  }

  /** The hidden domains' ids (ascending). */
  get hiddenDomains(): number[] {
    return this.hiddenGroups.filter((k) => k.startsWith("domain:")).map((k) => Number(k.slice(7)));
  }

  isHidden(group: string): boolean {
    return this.hiddenGroups.includes(group);
  }

  /** Hides a mesh region; kept in the order point, edge, boundary, cell, domain, ids ascending. */
  hideGroup(group: string): void {
    if (!this.hiddenGroups.includes(group)) {
      this.hiddenGroups = [...this.hiddenGroups, group].sort((a, b) => {
        const p = groupOrder(a);
        const q = groupOrder(b);
        return p.rank - q.rank || p.id - q.id;
      });
    }
    if (this.selected?.group === group || (group.startsWith("domain:") && this.selected?.domainId === Number(group.slice(7)))) this.selected = null;
  }

  showGroup(group: string): void {
    this.hiddenGroups = this.hiddenGroups.filter((g) => g !== group);
  }

  hideDomain(id: number): void {
    this.hideGroup(`domain:${id}`);
  }

  showDomain(id: number): void {
    this.showGroup(`domain:${id}`);
  }

  showAll(): void {
    this.hiddenGroups = [];
  }
}
