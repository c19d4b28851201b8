// The viewport handle: the mesh and result viewport's hold on its renderer
// adapter, made by the result viewport and used by its tools.
import type { FieldDescriptor } from "./fieldDescriptors";
import type { Insets } from "./renderContext";
import type { LoadedResource, SceneSource } from "./resourceLoader";
import type { VtkRendererAdapter } from "./VtkRendererAdapter";

export interface ViewportHandle {
  containerRef: (element: HTMLDivElement | null) => void;
  isReady: boolean;
  dataVersion: number;
  renderError: string | null;
  adapter: VtkRendererAdapter | null;
  loadData(
    resource: LoadedResource,
    options: { preserveCamera?: boolean; units?: (field: FieldDescriptor) => string; preferred?: { name: string | null; association: string | null }; showScalarField?: boolean },
  ): void;
  clearData(): void;
  /** The shown data's scene source when only its mode changed (the same resource, drawn another way). */
  updateSource(source: SceneSource): void;
  resetCamera(): void;
  captureImage(cropInsets?: Insets): string | null;
  retryRendering(): void;
}
