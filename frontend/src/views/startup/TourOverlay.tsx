// The guided-tour overlay (react-joyride), controlled by the tour controller.
// The loader and beacon are our own empty components: the library's default
// ones insert style elements, which the production content policy refuses.
import { Joyride, type EventData, type Step } from "react-joyride";
import type { TourTheme } from "./tourSteps";

const NoLoader = () => null;
const NoBeacon = () => <span />;

export interface OverlayStep {
  target: string;
  title: string;
  content: string;
  placement: "auto" | "center";
}

/** What the overlay reports: "step:after" with its action, or "tour:end" with its status. */
export type OverlayEvent = { type: "step:after"; action: string; index: number } | { type: "tour:end"; status: string };

export interface TourOverlayProps {
  steps: OverlayStep[];
  stepIndex: number;
  run: boolean;
  theme: TourTheme;
  locale: { back: string; close: string; skip: string; last: string; next: string };
  onEvent: (event: OverlayEvent) => void;
}

export default function TourOverlay({ steps, stepIndex, run, theme, locale, onEvent }: TourOverlayProps) {
  const last = steps.length - 1;
  const joyrideSteps: Step[] = steps.map((s, i) => ({
    target: s.target,
    title: s.title,
    content: s.content,
    placement: s.placement === "center" ? "center" : "auto",
    skipBeacon: true,
    buttons: i === 0 ? ["close", "skip", "primary"] : i === last ? ["back", "close", "primary"] : ["back", "close", "skip", "primary"],
  }));
  const handle = (data: EventData) => {
    if (data.type === "step:after") onEvent({ type: "step:after", action: data.action, index: data.index });
    else if (data.type === "tour:end") onEvent({ type: "tour:end", status: data.status });
  };
  return (
    <Joyride
      steps={joyrideSteps}
      stepIndex={stepIndex}
      run={run}
      continuous
      onEvent={handle}
      loaderComponent={NoLoader}
      beaconComponent={NoBeacon}
      locale={{ back: locale.back, close: locale.close, skip: locale.skip, last: locale.last, next: locale.next, nextWithProgress: `${locale.next} {current}/{total}` }}
      floatingOptions={{ strategy: "fixed", shiftOptions: { padding: 20 }, flipOptions: { padding: 20, crossAxis: false } }}
      options={{
        overlayClickAction: false,
        dismissKeyAction: false,
        targetWaitTimeout: 5_000,
        skipBeacon: true,
        showProgress: true,
        zIndex: 1000,
        width: 340,
        overlayColor: "rgba(10, 15, 22, 0.45)",
        backgroundColor: theme.surface,
        arrowColor: theme.surface,
        textColor: theme.ink,
        primaryColor: theme.primary,
      }}
      styles={{
        tooltip: { borderRadius: 12, boxShadow: "0 16px 40px rgba(0, 0, 0, 0.25)", border: `1px solid ${theme.line}` },
        tooltipTitle: { fontFamily: "var(--kor-font-display, inherit)", fontWeight: 700 },
        tooltipContent: { fontSize: 13, lineHeight: 1.6, color: theme.inkDim },
        buttonPrimary: { fontWeight: 700 },
        buttonBack: { color: theme.inkDim },
        buttonSkip: { color: theme.inkDim },
      }}
    />
  );
}
