// The orientation cube of the 3-D edit view and of the CAD assembly
// viewport: faces look along an axis, the arrows orbit in 45° steps, Home
// fits all. It follows the view's camera through the controller's
// subscription.
import { useEffect, useState } from "react";
import { useT } from "../../i18n/useT";
import { IconButton } from "../../kit/controls";
import { CUBE_FACE_TRANSFORMS, cubeMatrix, cubeViewUp, faceDirection, faceTowardsViewer, FACE_NAMES, orbit, viewOrientation, type OrbitStep, type ViewOrientation } from "../../viewer/cameraSteps";
import type { CameraState, Vec3 } from "../../viewer/cameraSteps";

const ORBIT: Record<OrbitStep, [string, string]> = {
  left: ["chevron_left", "cae.orientation.orbitLeft"],
  right: ["chevron_right", "cae.orientation.orbitRight"],
  up: ["expand_less", "cae.orientation.orbitUp"],
  down: ["expand_more", "cae.orientation.orbitDown"],
  clockwise: ["rotate_right", "cae.orientation.orbitClockwise"],
  counterclockwise: ["rotate_left", "cae.orientation.orbitCounterclockwise"],
};

/** What the cube drives: a 3-D view's camera. */
export interface CubeController {
  getCamera(): CameraState;
  setView(direction: Vec3, viewUp: Vec3): void;
  subscribe(listener: () => void): () => void;
  fit(): void;
}

export function EditOrientationCube({ controller, testId = "cad-edit-orientation", className = "right-3 top-3" }: { controller: CubeController; testId?: string; className?: string }) {
  const t = useT();
  const read = () => viewOrientation(controller.getCamera());
  const [view, setView] = useState<ViewOrientation>(read);
  useEffect(() => controller.subscribe(() => setView(read())), [controller]);
  const place = (next: ViewOrientation) => controller.setView(next.direction, next.viewUp);
  const step = (s: OrbitStep) => place(orbit(read(), s));
  return (
    <div className={`absolute ${className} z-10 flex flex-col items-center gap-1 rounded-kor border border-line bg-surface/90 p-2 shadow-panel`} role="group" aria-label={t("cae.orientation.controls")} title={t("cae.orientation.instructions")} data-testid={testId}>
      <div className="relative h-[58px] w-[58px]" style={{ perspective: 420 }}>
        <div className="absolute inset-0" style={{ transformStyle: "preserve-3d", transform: cubeMatrix(view) }}>
          {Object.values(FACE_NAMES).map((face) => (
            <button
              key={face}
              type="button"
              className="absolute inset-0 flex items-center justify-center border border-line-strong bg-raised text-[9px] font-semibold text-ink hover:bg-primary/20"
              style={{ transform: CUBE_FACE_TRANSFORMS[face], backfaceVisibility: "hidden", visibility: faceTowardsViewer(face, view) ? "visible" : "hidden" }}
              aria-label={t("cae.orientation.faceView", { target: face })}
              onClick={() => {
                const direction = faceDirection(face);
                if (direction) place({ direction, viewUp: cubeViewUp(direction) });
              }}
            >
              {face}
            </button>
          ))}
        </div>
      </div>
      <div className="flex items-center gap-0.5">
        {(["left", "up", "down", "right"] as OrbitStep[]).map((s) => (
          <IconButton key={s} size={24} icon={ORBIT[s][0]} label={t(ORBIT[s][1])} onClick={() => step(s)} />
        ))}
      </div>
      <div className="flex items-center gap-0.5">
        <IconButton size={24} icon={ORBIT.counterclockwise[0]} label={t(ORBIT.counterclockwise[1])} onClick={() => step("counterclockwise")} />
        <IconButton size={24} icon="home" label={t("cae.orientation.reset")} onClick={() => controller.fit()} />
        <IconButton size={24} icon={ORBIT.clockwise[0]} label={t(ORBIT.clockwise[1])} onClick={() => step("clockwise")} />
      </div>
    </div>
  );
}
