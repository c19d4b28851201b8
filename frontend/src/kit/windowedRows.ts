// The rows of a long list that a scrolled viewport shows: only those (and a
// few either side) are rendered, the rest stand in as padding of the same
// height, so a list of thousands of rows costs what a screenful costs.
import { useCallback, useState, type UIEvent } from "react";

export interface RowWindow {
  /** The first row rendered. */
  start: number;
  /** One past the last row rendered. */
  end: number;
  /** The padding above and below the rendered rows, in pixels. */
  before: number;
  after: number;
}

/** The rows in view at a scroll position, widened by `overscan` rows each side; every row below `threshold` rows. */
export function rowWindow(count: number, scrollTop: number, viewHeight: number, rowHeight: number, overscan = 8, threshold = 100): RowWindow {
  if (count <= threshold || rowHeight <= 0) return { start: 0, end: count, before: 0, after: 0 };
  const first = Math.floor(Math.max(0, scrollTop) / rowHeight);
  const shown = Math.ceil(Math.max(0, viewHeight) / rowHeight) + 1;
  const start = Math.min(count, Math.max(0, first - overscan));
  const end = Math.min(count, first + shown + overscan);
  return { start, end: Math.max(start, end), before: start * rowHeight, after: (count - Math.max(start, end)) * rowHeight };
}

/** The window of a scrolled list of fixed-height rows in a container of a known height. */
export function useRowWindow(count: number, rowHeight: number, viewHeight: number): RowWindow & { onScroll: (e: UIEvent<HTMLElement>) => void } {
  const [scrollTop, setScrollTop] = useState(0);
  const onScroll = useCallback((e: UIEvent<HTMLElement>) => setScrollTop(e.currentTarget.scrollTop), []);
  return { ...rowWindow(count, scrollTop, viewHeight, rowHeight), onScroll };
}
