// The mesh and result viewport: the viewport handle over the renderer
// adapter, the result viewport controller (scene source, loading through the
// shared loader, fields and units, legend, playback transport, image export)
// and its view (canvas states, WebGL error guard, legend, transport, menu).
import { autorun, runInAction } from "mobx";
import { observer } from "mobx-react-lite";
import { Component, useCallback, useEffect, useMemo, useRef, useState, type ErrorInfo, type ReactNode } from "react";
import { reportClientError } from "../bootstrap/errorCapture";
import { useT } from "../i18n/useT";
import { Button, Icon, IconButton, Spinner, Toast } from "../kit/controls";
import type { OverlayArtifact } from "../authoring/treeNavigation";
import type { ProjectDetailStore } from "../stores/projectDetailStore";
import { ColorLegend } from "./ColorLegend";
import { fieldsFromData, fieldsFromDocument, withComponentRanges } from "./fieldDescriptors";
import { quantityUnit } from "./fieldUnits";
import { DEFAULT_OVERLAY_PRESENTATION } from "./overlayLayer";
import { overlayGlyphLocations, overlayGlyphUrl } from "./overlayGlyphs";
import { buildRenderIntent, glyphSource, type SceneExtras } from "./renderIntent";
import { volumeThresholdRequest } from "./resultControls";
import type { Insets } from "./renderContext";
import { printableText } from "./printableText";
import { loadResource, prefetchResource, resourceCacheKey, type SceneSource } from "./resourceLoader";
import { fieldUnit, legendRecord, prefetchFrames, sceneKind, transportRecord, type LegendRecord, type TransportRecord } from "./resultScene";
import { loaderSource, sceneFacts, shownGeneration, viewportScene } from "./viewportScene";
import { VtkRendererAdapter } from "./VtkRendererAdapter";
import type { ViewportHandle } from "./viewportHandle";
import { BELOW_DISPLAY_TOGGLE, ViewportTools } from "./ViewportTools";

export const EXPORT_FILE_NAME = "kor-render.png";

/** Threshold changes are applied this long after the last one. */
export const THRESHOLD_DEBOUNCE_MS = 300;
/** A slice plane being dragged is cut this long after its last move. */
export const SLICE_DEBOUNCE_MS = 300;

/** What the viewport needs of a derived view it draws. */
type DrawnOverlay = Pick<OverlayArtifact, "jobId" | "url" | "label" | "overlayKind" | "presentationKey" | "presentation" | "volumeGlyphs" | "version" | "artifactId">;

/** An overlay is loaded again when its job, address, kind, version or artifact changes. */
const overlaySignature = (a: { jobId: string; url: string; overlayKind: string; version: string | null; artifactId: string | null }) => [a.jobId, a.url, a.overlayKind, a.version, a.artifactId].join(":");

// --- viewport handle ---------------------------------------------------------------

/**
 * The displacement display, a derived value's focus and the result set's
 * materials (for the air shell) over a job result and, over a project mesh, its
 * explosion (hidden domains take no place) and the region list's see-through view.
 */
export function sceneExtras(store: ProjectDetailStore, source: SceneSource): SceneExtras {
  const explode = store.viewport.meshExplodeView;
  const mesh = source.kind === "project_mesh" && !source.geometryPreview;
  const listMesh = mesh && shownGeneration(store)?.id === store.meshRegionSourceKey;
  const hidden = listMesh ? [...store.effectiveHiddenMeshGroups] : store.viewport.viewportInteraction.hiddenGroups;
  const explosion = mesh && explode && explode.amount > 0 ? { amount: explode.amount, axis: explode.axis, hiddenGroups: hidden.filter((g) => g.startsWith("domain:")) } : null;
  const scalarResult = source.kind === "job_result" && source.mode === "scalar_result";
  const seeThrough = listMesh && store.viewport.meshRegionTransparentView?.sourceKey === store.meshRegionSourceKey && !!store.meshPickContext;
  const materials = scalarResult && source.jobId ? store.jobs.jobViews.get(source.jobId)?.active_result_set?.materials : null;
  return {
    displacement: source.kind === "job_result" ? store.displacementDisplay : null,
    explosion,
    focus: scalarResult ? store.derivedFocusRegion : null,
    materials: Array.isArray(materials) ? materials : null,
    ...(seeThrough ? { seeThrough } : {}),
  };
}

export function useViewportHandle(store: ProjectDetailStore, insets: Insets): ViewportHandle {
  const display = store.resultDisplay;
  const [container, setContainer] = useState<HTMLDivElement | null>(null);
  const [adapter, setAdapter] = useState<VtkRendererAdapter | null>(null);
  const [dataVersion, setDataVersion] = useState(0);
  const [renderError, setRenderError] = useState<string | null>(null);
  const [attempt, setAttempt] = useState(0);
  const sourceRef = useRef<SceneSource>({ kind: "empty" });

  useEffect(() => {
    if (!container) return;
    let created: VtkRendererAdapter | null = null;
    try {
      created = new VtkRendererAdapter(container);
      setAdapter(created);
      setRenderError(null);
    } catch (error) {
      const message = error instanceof Error ? error.message : String(error);
      reportClientError({ message, stack: error instanceof Error ? error.stack : undefined, component: "WebGLErrorBoundary" });
      setRenderError(message);
    }
    return () => {
      setAdapter(null);
      created?.dispose();
      display.clear();
    };
  }, [container, attempt, display]);

  useEffect(() => {
    adapter?.setInsets(insets);
  }, [adapter, insets.left, insets.right, insets.top, insets.bottom]); // eslint-disable-line react-hooks/exhaustive-deps

  // Every change of the display values becomes a new intent.
  useEffect(() => {
    if (!adapter) return;
    return autorun(() => adapter.render(buildRenderIntent(display, sourceRef.current, sceneExtras(store, sourceRef.current))));
  }, [adapter, display, store]);

  const loadData = useCallback<ViewportHandle["loadData"]>(
    (resource, options) => {
      if (!adapter) return;
      sourceRef.current = resource.source;
      // Fields, the selected field and the scalar layer are settled before the load's one render.
      adapter.setSource(resource.data, {
        preserveCamera: options.preserveCamera,
        prepare: () => {
          const data = adapter.sourceData;
          const documentFields = fieldsFromDocument(resource.topology);
          const listed = documentFields ? withComponentRanges(documentFields, data as never) : data ? fieldsFromData(data as never) : [];
          const fields = listed.map((f) => ({ ...f, unit: f.unit || options.units?.(f) || "" }));
          runInAction(() => {
            display.setData(true, data ? [...data.getBounds()] : null);
            display.setAvailableFields(fields, options.preferred);
            if (options.showScalarField) display.setRenderLayer("scalarField", true, false);
          });
          return buildRenderIntent(display, resource.source, sceneExtras(store, resource.source));
        },
      });
      setDataVersion((v) => v + 1);
    },
    [adapter, display],
  );

  const updateSource = useCallback(
    (source: SceneSource) => {
      if (resourceCacheKey(source) !== resourceCacheKey(sourceRef.current) || source.mode === sourceRef.current.mode) return;
      sourceRef.current = source;
      adapter?.render(buildRenderIntent(display, source, sceneExtras(store, source)));
    },
    [adapter, display, store],
  );

  const clearData = useCallback(() => {
    sourceRef.current = { kind: "empty" };
    adapter?.setSource(null);
    display.clear();
    setDataVersion((v) => v + 1);
  }, [adapter, display]);

  return {
    containerRef: setContainer,
    isReady: adapter !== null,
    dataVersion,
    renderError,
    adapter,
    loadData,
    clearData,
    updateSource,
    resetCamera: () => adapter?.resetCamera(),
    captureImage: (crop) => adapter?.ctx.captureDataUrl(crop) ?? null,
    retryRendering: () => {
      setRenderError(null);
      setAttempt((a) => a + 1);
    },
  };
}

// --- controller --------------------------------------------------------------------

export interface ResultViewportRecord {
  source: SceneSource;
  /** How the scene shows the model ("mesh_edit", "mesh_view"), when it fixes it. */
  modelDisplay: string | null;
  /** The selected derived value's region source, or none. */
  regionSource: SceneSource | null;
  /** The number of the region source's cells highlighted. */
  regionCells: number;
  /** The condition badges' policy of the scene. */
  annotations: { visible: boolean; currentCategory: string | null };
  loading: boolean;
  error: string | null;
  retry(): void;
  legend: LegendRecord | null;
  transport: TransportRecord | null;
  notice: { tone: "success" | "warning" | "danger"; message: string } | null;
  dismissNotice(): void;
  showNotice(tone: "success" | "warning" | "danger", message: string): void;
  exportImage(): void;
  fitView(): void;
}

function downloadDataUrl(dataUrl: string, name: string): void {
  const link = document.createElement("a");
  link.href = dataUrl;
  link.download = name;
  link.style.display = "none";
  document.body.appendChild(link);
  link.click();
  link.remove();
}

export function useResultViewportController(store: ProjectDetailStore, handle: ViewportHandle): ResultViewportRecord {
  const t = useT();
  const display = store.resultDisplay;
  const facts = sceneFacts(store);
  const scene = viewportScene(facts);
  const source = loaderSource(scene, facts);
  const key = resourceCacheKey(source);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<ResultViewportRecord["notice"]>(null);
  const [retries, setRetries] = useState(0);
  const loadCounter = useRef(0);
  const shown = useRef<{ key: string; jobId: string | null; mode: string | undefined } | null>(null);
  // The scene's source as last rendered: a load that ends after the scene changed mode shows the current mode.
  const current = useRef(source);
  current.current = source;

  useEffect(() => {
    if (!handle.isReady) return;
    if (source.kind === "empty") {
      shown.current = null;
      setError(null);
      setLoading(false);
      handle.clearData();
      return;
    }
    const controller = new AbortController();
    const load = ++loadCounter.current;
    const previous = shown.current;
    const replacingResult = previous !== null && previous.jobId === source.jobId && source.kind === "job_result";
    if (!replacingResult) setLoading(true);
    setError(null);
    const started = performance.now();
    loadResource(source, controller.signal, store.projectId)
      .then((loaded) => {
        if (controller.signal.aborted || load !== loadCounter.current || !loaded) return;
        const latest = current.current;
        const resource = resourceCacheKey(latest) === key && latest.mode !== loaded.source.mode ? { ...loaded, source: { ...loaded.source, mode: latest.mode } } : loaded;
        const preserveCamera = previous !== null && previous.jobId === source.jobId && previous.mode === source.mode;
        const view = source.jobId ? store.jobs.jobViews.get(source.jobId) : null;
        const setupStarted = performance.now();
        handle.loadData(resource, {
          preserveCamera,
          units: (field) => fieldUnit(view, field) || quantityUnit(field.arrayName, store.authoring.params?.model?.problem_type),
          preferred: { name: store.jobs.activeResultFieldIdentity, association: store.jobs.activeResultFieldAssociation },
          // A scalar result is shown coloured unless the user switched the field layer.
          showScalarField: resource.source.mode === "scalar_result" && !display.renderLayersTouched.has("scalarField"),
        });
        shown.current = { key: resourceCacheKey(source), jobId: source.jobId ?? null, mode: resource.source.mode };
        setLoading(false);
        const now = performance.now();
        console.info("[result-display-timing]", {
          jobId: source.jobId,
          artifactId: source.artifactId,
          sourceKey: resourceCacheKey(source),
          loader: resource.timing,
          bytes: resource.data.byteLength,
          setupMs: Math.round(now - setupStarted),
          totalMs: Math.round(now - started),
          render: handle.adapter?.ctx.lastLoadTiming,
        });
      })
      .catch((failure: unknown) => {
        if (controller.signal.aborted || load !== loadCounter.current) return;
        if (failure instanceof Error && failure.name === "AbortError") return;
        setLoading(false);
        const message = printableText(failure instanceof Error ? failure.message : String(failure));
        setError(message || t("cae.loadFailed"));
        // No stale picture stays under the error.
        shown.current = null;
        handle.clearData();
      });
    return () => controller.abort();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [handle.isReady, key, retries]);

  // The same resource shown in another mode (a result, its post-processing scene) is drawn again, not loaded again.
  useEffect(() => {
    if (shown.current?.key !== key) return;
    handle.updateSource(source);
    shown.current = { ...shown.current, mode: source.mode };
  }, [key, source.mode]); // eslint-disable-line react-hooks/exhaustive-deps

  // The symmetry settings follow the shown result: its job and result set, or the test file.
  const resultSet = source.jobId ? store.jobs.jobViews.get(source.jobId)?.active_result_set : null;
  const symmetryContext = source.kind !== "job_result" ? "" : source.label === "Test VTK" ? `preview:${source.url}` : `${store.projectId}:${source.jobId ?? ""}:${resultSet?.id ?? ""}`;
  useEffect(() => display.setSymmetryContext(symmetryContext), [display, symmetryContext]);

  // Arrows of the shown result: its artifact's vector representation, fetched
  // as soon as it is known, through the shared loader (once per address).
  const arrows = glyphSource(display, source);
  const arrowsUrl = arrows?.url ?? null;
  useEffect(() => {
    const adapter = handle.adapter;
    if (!arrows || !adapter || source.kind !== "job_result") return;
    const samples: SceneSource = { kind: "job_result", mode: "vector_samples", url: arrows.url, label: "Volume vectors", jobId: source.jobId, resourceVersion: source.resourceVersion, artifactId: source.artifactId };
    const controller = new AbortController();
    loadResource(samples, controller.signal, store.projectId)
      .then((resource) => {
        if (!controller.signal.aborted && resource) adapter.setGlyphSource(resource.data, arrows.key);
      })
      .catch((failure: unknown) => {
        if (controller.signal.aborted || (failure instanceof Error && failure.name === "AbortError")) return;
        setNotice({ tone: "warning", message: `${t("cae.loadFailed")}: ${failure instanceof Error ? failure.message : String(failure)}` });
      });
    return () => controller.abort();
  }, [handle.adapter, arrowsUrl, key]); // eslint-disable-line react-hooks/exhaustive-deps

  // A volume threshold: the artifact's cells in the range, fetched 300 ms after
  // the last change (a newer change cancels the pending one) through the
  // shared loader, drawn in place of the result; the previous cells stay
  // while the next ones are fetched.
  const threshold = volumeThresholdRequest(display, source);
  const thresholdUrl = threshold?.url ?? null;
  const thresholdReference = threshold?.reference ?? "hidden";
  useEffect(() => {
    const adapter = handle.adapter;
    if (!adapter || !display.hasData) return;
    if (!thresholdUrl) {
      adapter.setProcessedSource(null);
      display.setThresholdStatus("");
      return;
    }
    display.setThresholdStatus("updating");
    const controller = new AbortController();
    const timer = setTimeout(() => {
      const cells: SceneSource = { kind: "job_result", mode: "volume_threshold", url: thresholdUrl, label: "Volume threshold", jobId: source.jobId, resourceVersion: source.resourceVersion, artifactId: source.artifactId };
      loadResource(cells, controller.signal, store.projectId)
        .then((resource) => {
          if (controller.signal.aborted || !resource) return;
          const count = adapter.setProcessedSource(resource.data, thresholdReference);
          display.setThresholdStatus(count > 0 ? "ready" : "empty");
        })
        .catch((failure: unknown) => {
          if (controller.signal.aborted || (failure instanceof Error && failure.name === "AbortError")) return;
          display.setThresholdStatus("failed");
        });
    }, THRESHOLD_DEBOUNCE_MS);
    return () => {
      clearTimeout(timer);
      controller.abort();
    };
  }, [handle.adapter, handle.dataVersion, thresholdUrl, thresholdReference, display.hasData]); // eslint-disable-line react-hooks/exhaustive-deps

  // A derived value's region over the result: its own source loaded through
  // the shared loader once the result is shown, its cells highlighted.
  const regionSource = scene.regionSource ? loaderSource({ ...scene, source: scene.regionSource }, facts) : null;
  const regionKey = regionSource ? `${resourceCacheKey(regionSource)}|${JSON.stringify(scene.regionCells)}` : "";
  const [regionCells, setRegionCells] = useState(0);
  useEffect(() => {
    const adapter = handle.adapter;
    if (!adapter) return;
    if (!regionSource || !scene.regionCells || !display.hasData) {
      setRegionCells(adapter.setRegionSource(null));
      return;
    }
    const cells = scene.regionCells;
    const controller = new AbortController();
    loadResource({ ...regionSource, mode: "derived_region", label: "Region" }, controller.signal, store.projectId)
      .then((loaded) => {
        if (!controller.signal.aborted && loaded) setRegionCells(adapter.setRegionSource(loaded.data, cells));
      })
      .catch((failure: unknown) => {
        if (controller.signal.aborted || (failure instanceof Error && failure.name === "AbortError")) return;
        setNotice({ tone: "danger", message: `${t("cae.loadFailed")}: ${failure instanceof Error ? failure.message : String(failure)}` });
      });
    return () => controller.abort();
  }, [handle.adapter, handle.dataVersion, display.hasData, regionKey]); // eslint-disable-line react-hooks/exhaustive-deps

  // Derived views over the result: the scene's overlays (a selected derived
  // view's job), else the visible ones and the selected one, each loaded once
  // per signature through the shared loader and coloured by its presentation;
  // vanished ones are removed.
  const selectedArtifact = store.selectedRenderableJobArtifact;
  const overlayArtifacts: DrawnOverlay[] = scene.overlaySources ? scene.overlaySources.map((o) => ({ ...o, version: o.resourceVersion })) : [...store.activeOverlayArtifacts];
  if (selectedArtifact && !overlayArtifacts.some((a) => a.presentationKey === selectedArtifact.presentationKey)) overlayArtifacts.push(selectedArtifact);
  const overlaySignatures = overlayArtifacts.map((a) => `${a.presentationKey}=${overlaySignature(a)}`).join("|");
  const overlayPresentationKey = JSON.stringify(overlayArtifacts.map((a) => a.presentation));
  const loadedOverlays = useRef(new Map<string, string>());
  useEffect(() => {
    const adapter = handle.adapter;
    if (!adapter || !display.hasData) return;
    const wanted = new Map(overlayArtifacts.map((a) => [a.presentationKey, a]));
    for (const key of adapter.overlayKeys()) {
      if (wanted.has(key)) continue;
      adapter.removeOverlay(key);
      loadedOverlays.current.delete(key);
      store.viewport.setOverlayDisplayData(key, null);
    }
    const controller = new AbortController();
    for (const artifact of overlayArtifacts) {
      const key = artifact.presentationKey;
      const signature = overlaySignature(artifact);
      const presentation = { ...DEFAULT_OVERLAY_PRESENTATION, ...(artifact.presentation ?? {}) };
      if (loadedOverlays.current.get(key) === signature && adapter.overlayKeys().includes(key)) {
        adapter.setOverlayPresentation(key, presentation);
        store.viewport.setOverlayDisplayData(key, adapter.overlayDisplayData(key));
        continue;
      }
      const resource: SceneSource = { kind: "job_result", mode: "derived_view", url: artifact.url, label: artifact.label, jobId: artifact.jobId, resourceVersion: artifact.version, artifactId: artifact.artifactId };
      loadResource(resource, controller.signal, store.projectId)
        .then((loaded) => {
          if (controller.signal.aborted || !loaded) return;
          adapter.loadOverlay(key, loaded.data, artifact.overlayKind === "streamlines" ? "lines" : "surface", presentation);
          loadedOverlays.current.set(key, signature);
          store.viewport.setOverlayDisplayData(key, adapter.overlayDisplayData(key));
          // A clip's volume glyphs: the artifact's vector samples at each location of its vector fields.
          if (!artifact.volumeGlyphs || !artifact.artifactId) return;
          for (const location of overlayGlyphLocations(adapter.overlayDisplayData(key)?.fields ?? [])) {
            const samples: SceneSource = { kind: "job_result", mode: "vector_samples", url: overlayGlyphUrl(artifact.artifactId, location), label: "Volume vectors", jobId: artifact.jobId, resourceVersion: artifact.version, artifactId: artifact.artifactId };
            void loadResource(samples, controller.signal, store.projectId)
              .then((vectors) => {
                if (controller.signal.aborted || !vectors || !adapter.overlayKeys().includes(key)) return;
                adapter.setOverlayGlyphSource(key, vectors.data, location);
                store.viewport.setOverlayDisplayData(key, adapter.overlayDisplayData(key));
              })
              .catch((failure: unknown) => {
                if (controller.signal.aborted || (failure instanceof Error && failure.name === "AbortError")) return;
                setNotice({ tone: "warning", message: `${t("cae.loadFailed")}: ${failure instanceof Error ? failure.message : String(failure)}` });
              });
          }
        })
        .catch((failure: unknown) => {
          if (controller.signal.aborted || (failure instanceof Error && failure.name === "AbortError")) return;
          setNotice({ tone: "danger", message: `${t("cae.loadFailed")}: ${failure instanceof Error ? failure.message : String(failure)}` });
        });
    }
    return () => controller.abort();
  }, [handle.adapter, handle.dataVersion, display.hasData, overlaySignatures, overlayPresentationKey]); // eslint-disable-line react-hooks/exhaustive-deps

  // The seeds of a streamline being edited.
  const seeds = store.viewport.derivedViewSeedPreview;
  const seedKey = seeds ? JSON.stringify(seeds) : "";
  useEffect(() => {
    handle.adapter?.setSeedPreview(seeds && display.hasData ? seeds : null);
  }, [handle.adapter, handle.dataVersion, display.hasData, seedKey]); // eslint-disable-line react-hooks/exhaustive-deps

  // The plane of a slice or clip being edited (else the symmetry plane when it is shown);
  // for a slice also its live cut, computed 300 ms after the last change of the plane.
  const symmetry = display.symmetry;
  const symmetryPlane = symmetry.plane && symmetry.showPlane && (symmetry.enabled || display.symmetryPhase === "preview") ? { kind: "symmetry" as const, ...symmetry.plane, bounds: display.dataBounds } : null;
  const plane = store.viewport.derivedViewPlanePreview ?? symmetryPlane;
  const planeKey = plane ? JSON.stringify(plane) : "";
  const cutField = display.selectedField ? `${display.selectedField.arrayName}::${display.selectedField.location}` : "";
  useEffect(() => {
    const adapter = handle.adapter;
    if (!adapter) return;
    adapter.setPlanePreview(plane && display.hasData ? plane : null);
    if (!plane || plane.kind !== "slice" || !display.hasData) {
      adapter.setSlicePreview(null, null);
      return;
    }
    const field = display.selectedField;
    const timer = setTimeout(() => adapter.setSlicePreview(plane, field ? { arrayName: field.arrayName, association: field.location } : null), SLICE_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [handle.adapter, handle.dataVersion, display.hasData, planeKey, cutField]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(
    () => () => {
      handle.adapter?.setSlicePreview(null, null);
    },
    [handle.adapter],
  );

  // Neighbouring frames are fetched ahead.
  const frames = store.jobs.resultFrames;
  const frameIndex = store.jobs.resultFrameIndex;
  const playing = store.jobs.resultPlaybackActive;
  useEffect(() => {
    if (source.kind !== "job_result" || !source.jobId) return;
    for (const frame of prefetchFrames(frames, frameIndex, playing)) {
      const url = frame?.render_url ?? frame?.url;
      if (url) prefetchResource({ ...source, url, resourceVersion: frame?.version ?? null, artifactId: frame?.artifact_id ?? null }, store.projectId);
    }
  }, [frames, frameIndex, playing, key]); // eslint-disable-line react-hooks/exhaustive-deps

  const kind = sceneKind(source);
  return {
    source,
    modelDisplay: scene.modelDisplay ?? null,
    regionSource,
    regionCells,
    annotations: scene.display.annotations,
    loading,
    error,
    retry: () => setRetries((r) => r + 1),
    legend: legendRecord(display, kind, selectedArtifact ? (store.viewport.overlayDisplayData.get(selectedArtifact.presentationKey) ?? null) : null),
    transport: transportRecord(store),
    notice,
    dismissNotice: () => setNotice(null),
    showNotice: (tone, message) => setNotice({ tone, message }),
    exportImage: () => {
      const image = handle.captureImage();
      if (image) {
        downloadDataUrl(image, EXPORT_FILE_NAME);
        setNotice({ tone: "success", message: t("cae.contextMenu.exported") });
      } else setNotice({ tone: "danger", message: t("cae.contextMenu.exportFailed") });
    },
    fitView: () => handle.resetCamera(),
  };
}

// --- view --------------------------------------------------------------------------

/** Catches rendering failures inside the viewport and offers a retry. */
class WebGLErrorBoundary extends Component<{ children: ReactNode; onRetry: () => void; texts: { title: string; help: string; unknown: string; retry: string } }, { error: Error | null }> {
  state = { error: null as Error | null };
  static getDerivedStateFromError(error: Error) {
    return { error };
  }
  componentDidCatch(error: Error, info: ErrorInfo) {
    reportClientError({ message: error.message, stack: error.stack, component_stack: info.componentStack ?? undefined, component: "WebGLErrorBoundary" });
  }
  render() {
    if (this.state.error) return <RenderUnavailable message={this.state.error.message} texts={this.props.texts} onRetry={() => this.setState({ error: null }, this.props.onRetry)} />;
    return this.props.children;
  }
}

function RenderUnavailable({ message, texts, onRetry }: { message: string; texts: { title: string; help: string; unknown: string; retry: string }; onRetry: () => void }) {
  return (
    <div className="absolute inset-0 flex items-center justify-center p-6" role="alert" data-testid="viewport-render-unavailable">
      <div className="kor-card max-w-md p-5 text-center shadow-panel">
        <div className="text-base font-semibold text-danger">{texts.title}</div>
        <p className="mt-2 text-sm text-ink-dim">{texts.help}</p>
        <pre className="mt-2 whitespace-pre-wrap break-words text-xs text-ink-dim">{message || texts.unknown}</pre>
        <Button className="mt-3" icon="refresh" onClick={onRetry}>
          {texts.retry}
        </Button>
      </div>
    </div>
  );
}

const PlaybackTransport = observer(function PlaybackTransport({ store, transport }: { store: ProjectDetailStore; transport: TransportRecord }) {
  const t = useT();
  return (
    <div className="kor-card pointer-events-auto flex flex-col gap-1 px-3 py-2 text-xs shadow-panel" data-testid="playback-transport">
      <div className="font-semibold text-ink" data-testid="transport-heading">
        {transport.heading}
      </div>
      <div className="text-ink-dim" data-testid="transport-position">
        {transport.position}
      </div>
      {transport.series.length > 0 && (
        <select className="kor-focus-ring rounded-kor border border-line bg-raised px-1" value={transport.activeSeriesId ?? ""} onChange={(e) => store.jobs.selectResultSeries(e.target.value)}>
          {transport.series.map((s) => (
            <option key={s.id} value={s.id}>
              {s.label}
            </option>
          ))}
        </select>
      )}
      <div className="flex items-center gap-1">
        <IconButton icon="skip_previous" label={t("projectDetail.properties.previousFrame")} onClick={() => store.jobs.advanceResultFrame(-1)} />
        <IconButton
          icon={transport.playing ? "pause" : "play_arrow"}
          label={t(transport.playing ? "projectDetail.properties.pauseResultPlayback" : "projectDetail.properties.playResultPlayback")}
          data-testid="transport-play"
          onClick={() => store.jobs.toggleResultPlayback()}
        />
        <IconButton icon="skip_next" label={t("projectDetail.properties.nextFrame")} data-testid="transport-next" onClick={() => store.jobs.advanceResultFrame(1)} />
        <input
          type="range"
          aria-label={t("projectDetail.properties.resultPlaybackSpeed")}
          min={0.25}
          max={20}
          step={0.25}
          value={transport.speed}
          onChange={(e) => store.jobs.setResultPlaybackSpeed(Number(e.target.value))}
        />
        <span className="w-10 font-mono">{`${transport.speed}×`}</span>
      </div>
      <input type="range" min={0} max={transport.frameCount - 1} step={1} value={transport.frameIndex} onChange={(e) => store.jobs.selectResultFrameIndex(Number(e.target.value))} />
      <select className="kor-focus-ring rounded-kor border border-line bg-raised px-1" value={transport.frameIndex} onChange={(e) => store.jobs.selectResultFrameIndex(Number(e.target.value))}>
        {transport.frames.map((f) => (
          <option key={f.index} value={f.index}>
            {f.label}
          </option>
        ))}
      </select>
    </div>
  );
});

export interface ResultViewportProps {
  store: ProjectDetailStore;
  cameraInsets?: Insets;
}

const NO_INSETS: Insets = { left: 0, right: 0, top: 0, bottom: 0 };

/** The mesh and result viewport with its overlays. */
export const ResultViewport = observer(function ResultViewport({ store, cameraInsets = NO_INSETS }: ResultViewportProps) {
  const t = useT();
  const handle = useViewportHandle(store, cameraInsets);
  const record = useResultViewportController(store, handle);
  const texts = useMemo(
    () => ({ title: t("cae.viewport.renderUnavailable"), help: t("cae.viewport.webglHelp"), unknown: t("cae.viewport.unknownRenderError"), retry: t("common.retry") }),
    [t],
  );
  const hasData = store.resultDisplay.hasData;
  // The canvas's states cover it all and are centred in what the docked panel leaves visible.
  const stateInset = { paddingLeft: cameraInsets.left + 24 };
  const state = record.error ? "error" : record.loading ? "loading" : hasData ? "ready" : "empty";
  return (
    <div className="relative h-full w-full overflow-hidden" data-testid="result-viewport" data-state={state} data-source={record.source.kind} data-mode={record.source.mode} data-model-display={record.modelDisplay ?? "model"} data-region-source={record.regionSource?.kind ?? "none"} data-region-cells={record.regionCells} onContextMenu={(e) => e.preventDefault()}>
      <WebGLErrorBoundary texts={texts} onRetry={handle.retryRendering}>
        <div ref={handle.containerRef} className="absolute inset-0" tabIndex={0} aria-label={t("cae.viewport.aria")} data-testid="viewport-canvas" />
      </WebGLErrorBoundary>
      {state === "ready" && !handle.renderError && (
        <ViewportTools
          store={store}
          handle={handle}
          scene={sceneKind(record.source)}
          canProbe={record.source.kind === "job_result"}
          leftInset={cameraInsets.left}
          menu={{ fitView: record.fitView, exportImage: record.exportImage, notice: record.showNotice }}
          annotations={record.annotations}
        />
      )}
      {handle.renderError && <RenderUnavailable message={handle.renderError} texts={texts} onRetry={handle.retryRendering} />}
      {state === "empty" && !handle.renderError && (
        <div className="pointer-events-none absolute inset-0 flex items-center justify-center text-sm text-ink-dim" style={stateInset} data-testid="viewport-empty">
          {t("cae.viewport.empty")}
        </div>
      )}
      {state === "loading" && (
        <div className="pointer-events-none absolute inset-0 flex items-center justify-center gap-2 text-sm text-ink-dim" style={stateInset} data-testid="viewport-loading">
          <Spinner size={16} label={t("cae.viewport.loading")} />
          {t("cae.viewport.loading")}
        </div>
      )}
      {state === "error" && (
        <div className="absolute inset-0 flex items-center justify-center bg-canvas p-6" style={stateInset} role="alert" data-testid="viewport-error">
          <div className="kor-card max-w-lg p-5 text-center shadow-panel">
            <div className="flex items-center justify-center gap-2 text-base font-semibold text-danger">
              <Icon name="error" />
              {t("cae.loadFailed")}
            </div>
            <pre className="mt-2 whitespace-pre-wrap break-words text-xs text-ink-dim" data-testid="viewport-error-text">
              {record.error}
            </pre>
            <Button className="mt-3" icon="refresh" data-testid="viewport-retry" onClick={record.retry}>
              {t("common.retry")}
            </Button>
          </div>
        </div>
      )}
      {record.legend && state === "ready" && (
        // Centred at the right, but never above the display settings toggle: the band is as far from the
        // bottom as from the top, and a legend taller than it starts at its top.
        <div className="pointer-events-none absolute right-3 flex flex-col" style={{ top: BELOW_DISPLAY_TOGGLE, bottom: BELOW_DISPLAY_TOGGLE }} data-region="legend">
          <div className="my-auto">
            <ColorLegend
              field={record.legend.field}
              range={record.legend.range}
              colormapId={record.legend.colormapId}
              logScale={record.legend.logScale}
              component={record.legend.component}
              smooth={record.legend.smooth}
            />
          </div>
        </div>
      )}
      {record.transport && (
        <div className="pointer-events-none absolute bottom-3 left-3" data-region="transport" style={{ right: 144 + 24 }}>
          <div className="inline-block">
            <PlaybackTransport store={store} transport={record.transport} />
          </div>
        </div>
      )}
      {state === "ready" && store.resultDisplay.thresholdStatus === "empty" && store.resultDisplay.thresholdFilter && record.source.mode === "scalar_result" && (
        <div className="absolute inset-0 z-10 flex items-center justify-center" data-testid="empty-threshold">
          <div className="kor-card flex flex-col items-center gap-2 p-4 text-sm shadow-panel" role="status">
            <div className="text-ink">{t("cae.field.emptyThreshold")}</div>
            <div className="flex gap-2">
              <Button onClick={store.resultDisplay.disableResultThreshold}>{t("cae.field.disableThreshold")}</Button>
              <Button variant="ghost" onClick={store.resultDisplay.resetResultThreshold}>
                {t("cae.field.resetThresholdRange")}
              </Button>
            </div>
          </div>
        </div>
      )}
      {record.notice && (
        <div className="absolute left-1/2 top-20 z-20 -translate-x-1/2" data-testid="viewport-notice" data-tone={record.notice.tone}>
          <Toast tone={record.notice.tone} onClose={record.dismissNotice} closeLabel={t("common.close")}>
            {record.notice.message}
          </Toast>
        </div>
      )}
    </div>
  );
});

export default ResultViewport;
