// What the user does with the model in the viewport: the active tool and
// selection filter, the hovered and selected cells, the pinned probe and the
// hidden domains. Reset (all but the tool and filter) whenever a new data set
// is shown.
import { makeAutoObservable } from "mobx";
import type { SelectionFilter } from "../viewer/pickCandidates";
import type { FieldSample } from "../viewer/viewportPicking";

export type ViewportTool = "inspect" | "probe";

export interface ViewportPick {
  cellId: number;
  position: [number, number, number];
  normal: [number, number, number] | null;
  distance: number;
  /** The cell's domain id, when the data carries one. */
  domainId: number | null;
}

export interface PinnedProbe extends ViewportPick {
  arrayName: string | null;
  unit: string;
  sample: FieldSample | null;
  /** Where the probe sits on screen (CSS pixels in the viewport), for the card. */
  anchor: { x: number; y: number };
}

export class ViewportInteractionState {
  tool: ViewportTool = "inspect";
  /** What a pick selects in mesh and geometry scenes; kept across data sets. */
  selectionFilter: SelectionFilter = "face";
  hovered: ViewportPick | null = null;
  selected: ViewportPick | null = null;
  probe: PinnedProbe | null = null;
  hiddenDomains: number[] = [];
  /** Counts data sets shown; picks of an older one are dropped. */
  dataVersion = 0;

  constructor() {
    makeAutoObservable(this, {}, { autoBind: true });
  }

  /** A new data set: nothing hovered, selected, probed or hidden. */
  reset(): void {
    this.hovered = null;
    this.selected = null;
    this.probe = null;
    this.hiddenDomains = [];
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

  setHovered(pick: ViewportPick | null): void {
    if (pick?.cellId === this.hovered?.cellId && (pick === null) === (this.hovered === null)) return;
    this.hovered = pick;
  }

  select(pick: ViewportPick | null): void {
    this.selected = pick;
  }

  pinProbe(probe: PinnedProbe | null): void {
    this.probe = probe;
  }

  hideDomain(id: number): void {
    if (!this.hiddenDomains.includes(id)) this.hiddenDomains = [...this.hiddenDomains, id].sort((a, b) => a - b);
    if (this.selected?.domainId === id) this.selected = null;
    if (this.hovered?.domainId === id) this.hovered = null;
  }

  showDomain(id: number): void {
    this.hiddenDomains = this.hiddenDomains.filter((d) => d !== id);
  }

  showAll(): void {
    this.hiddenDomains = [];
  }
}
