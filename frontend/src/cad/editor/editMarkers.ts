// The edit view's markers drawn over the 3-D canvas (rotation centre, circle centre): made once
// with the view, their texts set again whenever the interface language changes.
import { dt } from "./drawTexts";

/** Adds the hidden rotation-centre and circle-centre markers to `element`, labelled in the current language. */
export function addEditMarkers(element: HTMLElement): { centre: HTMLDivElement; circle: HTMLDivElement } {
  const centre = document.createElement("div");
  centre.dataset.testid = "cad-rotation-centre";
  centre.className = "pointer-events-none absolute z-10 hidden -translate-x-1/2 -translate-y-1/2 rounded bg-black/60 px-1.5 py-0.5 text-[10px] text-white";
  const circle = document.createElement("div");
  circle.dataset.testid = "cad-circle-centre";
  circle.className = "pointer-events-none absolute z-10 hidden h-6 w-6 -translate-x-1/2 -translate-y-1/2";
  circle.innerHTML =
    '<div class="absolute left-0 top-1/2 h-px w-6 bg-[#ffb020]"></div><div class="absolute left-1/2 top-0 h-6 w-px bg-[#ffb020]"></div>' +
    '<div class="absolute left-1.5 top-1.5 h-3 w-3 rounded-full border border-[#ffb020]"></div>' +
    '<div data-marker-label class="absolute left-7 top-4 whitespace-nowrap rounded bg-black/65 px-1.5 py-0.5 text-[10px] text-white"></div>';
  element.append(centre, circle);
  labelEditMarkers(element);
  return { centre, circle };
}

/** Sets the markers' and the canvas's texts under `element` in the current interface language. */
export function labelEditMarkers(element: HTMLElement): void {
  const centre = element.querySelector<HTMLElement>('[data-testid="cad-rotation-centre"]');
  if (centre) centre.textContent = dt("rotationCentre");
  const label = element.querySelector<HTMLElement>('[data-testid="cad-circle-centre"] [data-marker-label]');
  if (label) label.textContent = dt("centreAlignHint");
  element.querySelector("canvas")?.setAttribute("aria-label", dt("geometryEditView"));
}
