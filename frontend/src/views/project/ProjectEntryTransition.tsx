// The entry transition of a project opened from a card of the projects list:
// an anchor card with the card's image moves from the card's rectangle to the
// centre of the page while the workspace loads, then the loading overlay
// fades and the transition record is finished. Loaded with the first such
// opening.
import { observer } from "mobx-react-lite";
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { Icon } from "../../kit/controls";
import type { ProjectOpenEntry } from "../../stores/workspaceTabsStore";

export const ANCHOR_WIDTH = 360;
export const ANCHOR_HEIGHT = 216;
export const ANCHOR_MOVE_MS = 360;
export const ANCHOR_SETTLE_MS = 380;
export const HANDOFF_MS = 360;
export const ANCHOR_EASING = "cubic-bezier(0.22, 1, 0.36, 1)";
/** The opened workflow sidebar's width: the anchor's centre sits half of it right of the page's centre. */
export const TREE_WIDTH = 288;

export type EntryPhase = "loading" | "handoff" | "complete";

export interface ProjectEntryTransitionProps {
  entry: ProjectOpenEntry;
  /** Whether the workspace is assembled. */
  ready: boolean;
  /** Called once, at "complete", after the record is finished. */
  finish: () => void;
  onComplete: () => void;
  /** The loading figure (texts, error and retry) shown below the anchor. */
  children: ReactNode;
}

/**
 * The overlay with the anchor card. Phases: "loading" until the workspace is
 * ready and the anchor has settled (380 ms after the start), "handoff" while
 * the overlay fades (360 ms), then "complete". Going away earlier finishes the
 * record too (its retained image is released).
 */
export const ProjectEntryTransition = observer(function ProjectEntryTransition({ entry, ready, finish, onComplete, children }: ProjectEntryTransitionProps) {
  const [settled, setSettled] = useState(false);
  const [phase, setPhase] = useState<EntryPhase>("loading");
  const anchor = useRef<HTMLDivElement>(null);
  const done = useRef(false);
  const end = useRef(() => {});
  end.current = () => {
    if (done.current) return;
    done.current = true;
    finish();
  };

  useEffect(() => {
    const timer = setTimeout(() => setSettled(true), ANCHOR_SETTLE_MS);
    return () => {
      clearTimeout(timer);
      end.current();
    };
  }, []);

  // The anchor starts on the card's rectangle and moves and scales into its place.
  useLayoutEffect(() => {
    const el = anchor.current;
    if (!el || typeof el.animate !== "function") return;
    const to = el.getBoundingClientRect();
    const from = entry.sourceRect;
    if (!(to.width > 0 && to.height > 0 && from.width > 0 && from.height > 0)) return;
    const start = `translate(${from.left - to.left}px, ${from.top - to.top}px) scale(${from.width / to.width}, ${from.height / to.height})`;
    const animation = el.animate([{ transform: start }, { transform: "none" }], { duration: ANCHOR_MOVE_MS, easing: ANCHOR_EASING, fill: "backwards" });
    return () => animation.cancel();
  }, [entry]);

  useEffect(() => {
    if (phase === "loading" && ready && settled) setPhase("handoff");
    if (phase !== "handoff") return;
    const timer = setTimeout(() => {
      setPhase("complete");
      end.current();
      onComplete();
    }, HANDOFF_MS);
    return () => clearTimeout(timer);
  }, [phase, ready, settled, onComplete]);

  return (
    <div
      className="absolute inset-0 z-20 flex items-center justify-center bg-canvas transition-opacity ease-out data-[phase=handoff]:pointer-events-none data-[phase=handoff]:opacity-0"
      style={{ paddingLeft: TREE_WIDTH, transitionDuration: `${HANDOFF_MS}ms` }}
      data-testid="project-entry-transition"
      data-phase={phase}
      data-settled={settled}
    >
      <div className="flex flex-col items-center gap-5">
        <div
          ref={anchor}
          className="flex origin-top-left items-center justify-center overflow-hidden rounded-kor border border-line bg-inset shadow-panel"
          style={{ width: ANCHOR_WIDTH, height: ANCHOR_HEIGHT }}
          data-testid="project-entry-anchor"
        >
          {entry.imageUrl ? (
            <img src={entry.imageUrl} alt="" className="h-full w-full object-cover" data-testid="project-entry-image" />
          ) : (
            <Icon name="deployed_code" className="!text-[48px] text-ink-faint" />
          )}
        </div>
        {children}
      </div>
    </div>
  );
});
