// The in-app start-up splash: shown for the display time after the first
// render, then faded out and removed; never shown again in that run.
import { useEffect, useState } from "react";
import "./startupSplash.css";

export const SPLASH_DISPLAY_MS = 1_800;
export const SPLASH_FADE_MS = 420;

// Four field-line traces on one side of the core at (310, 181); each is drawn mirrored too.
const TRACES = [
  "M310 181 C 360 120, 470 110, 560 150",
  "M310 181 C 370 150, 450 150, 590 181",
  "M310 181 C 360 240, 470 250, 560 212",
  "M310 181 C 380 90, 500 60, 600 96",
];

function FieldDrawing() {
  return (
    <svg className="kor-splash-field" viewBox="0 0 620 362" aria-hidden="true">
      <defs>
        <radialGradient id="kor-splash-glow">
          <stop offset="0" stopColor="#49e4db" stopOpacity="0.9" />
          <stop offset="1" stopColor="#49e4db" stopOpacity="0" />
        </radialGradient>
      </defs>
      <g stroke="rgb(73 228 219 / 0.12)" strokeWidth="1">
        {Array.from({ length: 9 }, (_, i) => (
          <line key={`h${i}`} x1={60 + i * 10} y1={250 + i * 12} x2={560 - i * 10} y2={250 + i * 12} />
        ))}
        {Array.from({ length: 11 }, (_, i) => (
          <line key={`v${i}`} x1={60 + i * 50} y1="250" x2={140 + i * 34} y2="346" />
        ))}
      </g>
      <g fill="none" stroke="#49e4db" strokeOpacity="0.75" strokeWidth="1.4">
        {TRACES.map((d) => (
          <g key={d}>
            <path d={d} />
            <path d={d} transform="translate(620 0) scale(-1 1)" />
          </g>
        ))}
      </g>
      <line className="kor-splash-scan" x1="40" y1="181" x2="580" y2="181" stroke="rgb(73 228 219 / 0.35)" strokeDasharray="4 6" />
      <circle className="kor-splash-core" cx="310" cy="181" r="46" fill="url(#kor-splash-glow)" />
      <circle cx="310" cy="181" r="22" fill="none" stroke="#49e4db" strokeWidth="1.2" />
      <circle cx="310" cy="181" r="3.5" fill="#ffffff" />
      <g fill="#8ea4b8" fontFamily="monospace" fontSize="10" letterSpacing="1.5">
        <text x="420" y="40">FIELD INTENSITY</text>
        <text x="420" y="58" fill="#49e4db" fontSize="16">
          03.82
        </text>
        <text x="420" y="76">Z / 1.000</text>
        <text x="590" y="300">X</text>
        <text x="28" y="300">Y</text>
        <text x="306" y="16">Z</text>
      </g>
    </svg>
  );
}

export function StartupSplash({ displayMs = SPLASH_DISPLAY_MS, fadeMs = SPLASH_FADE_MS, onDone }: { displayMs?: number; fadeMs?: number; onDone?: () => void }) {
  const [state, setState] = useState<"visible" | "leaving" | "gone">("visible");
  useEffect(() => {
    const leave = setTimeout(() => setState("leaving"), displayMs);
    const gone = setTimeout(() => {
      setState("gone");
      onDone?.();
    }, displayMs + fadeMs);
    return () => {
      clearTimeout(leave);
      clearTimeout(gone);
    };
    // The timers run once, from mounting.
  }, []);
  if (state === "gone") return null;
  return (
    <div className="kor-splash" data-testid="startup-splash" data-state={state} role="status" aria-live="polite" aria-label="Ombrelix Loading">
      <div className="kor-splash-corner" aria-hidden="true">
        <span>34°12′ EM FIELD</span>
        <span>CAE / LOCAL WORKSPACE</span>
      </div>
      <div className="kor-splash-body" aria-hidden="true">
        <div>
          <div className="kor-splash-eyebrow">ELECTROMAGNETIC SIMULATION</div>
          <div className="kor-splash-logo">
            <div className="kor-splash-orbit" />
            <div className="kor-splash-mark">O</div>
          </div>
          <div className="kor-splash-word">OMBRELIX</div>
          <div className="kor-splash-sub">Field simulation workspace</div>
          <p className="kor-splash-statement">
            From geometry to field solution.
            <br />
            One continuous engineering workspace.
          </p>
          <div className="kor-splash-status">
            <span>01</span>
            <span>
              INITIALIZING WORKSPACE
              <div className="kor-splash-bar" />
            </span>
            <span>SYSTEM ONLINE</span>
          </div>
        </div>
        <FieldDrawing />
      </div>
      <div className="kor-splash-corner" aria-hidden="true">
        <span>KOR / SOLVE / VISUALIZE</span>
      </div>
    </div>
  );
}
