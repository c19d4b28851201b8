// The probe's series over the result frames of a job: every frame loaded in
// turn through the shared loader and sampled at the pinned pick (magnitude,
// else the first value); a frame that fails or has no value there is a gap.
// A newer pick or a closed card aborts the walk.
import { useEffect, useState } from "react";
import { parsePolyData, type PolyData } from "./polyDataOps";
import { loadResource, type SceneSource } from "./resourceLoader";
import { sampleFieldAtFace } from "./viewportPicking";

export interface ProbePin {
  cellId: number;
  position: readonly number[];
  arrayName: string;
}

/** What a frame's value is: the magnitude of a vector, else its first value; none when nothing was sampled. */
export function probeValue(sample: { magnitude?: number | null; values: number[] } | null): number | null {
  if (!sample) return null;
  const value = sample.magnitude ?? sample.values[0];
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

/**
 * Samples the pin in each frame, in frame order, one frame at a time.
 * `load` gives a frame's data set (or throws); a failure leaves a gap.
 * Rejects with an "AbortError" once the signal aborts.
 */
export async function sampleSeries(frameCount: number, pin: ProbePin, load: (index: number, signal: AbortSignal) => Promise<PolyData>, signal: AbortSignal): Promise<(number | null)[]> {
  const values: (number | null)[] = [];
  for (let i = 0; i < frameCount; i++) {
    if (signal.aborted) throw abortError();
    let value: number | null = null;
    try {
      const data = await load(i, signal);
      value = probeValue(sampleFieldAtFace(data, pin.arrayName, pin.cellId, pin.position));
    } catch {
      if (signal.aborted) throw abortError();
    }
    values.push(value);
  }
  return values;
}

function abortError(): Error {
  const error = new Error("The operation was aborted.");
  error.name = "AbortError";
  return error;
}

/** A frame of the shown result as the loader's source. */
export interface SeriesFrame {
  url: string;
  version: string | null;
  artifactId: string | null;
}

/**
 * The series of a pinned probe when the job has two or more frames; null
 * while it is being sampled, when there are fewer frames, or when no frame
 * gave a value.
 */
export function useProbeSeries(pin: ProbePin | null, frames: SeriesFrame[], jobId: string | null, owner: string): (number | null)[] | null {
  const [series, setSeries] = useState<(number | null)[] | null>(null);
  const key = pin ? `${pin.cellId}:${pin.position.join(",")}:${pin.arrayName}:${frames.map((f) => f.url).join("|")}` : "";
  useEffect(() => {
    setSeries(null);
    if (!pin || frames.length < 2) return;
    const controller = new AbortController();
    const load = async (i: number, signal: AbortSignal) => {
      const frame = frames[i];
      const source: SceneSource = { kind: "job_result", mode: "scalar_result", url: frame.url, label: "Result", jobId, resourceVersion: frame.version, artifactId: frame.artifactId };
      const resource = await loadResource(source, signal, owner);
      if (!resource) throw new Error("no data");
      return parsePolyData(resource.data);
    };
    sampleSeries(frames.length, pin, load, controller.signal).then(
      (values) => !controller.signal.aborted && setSeries(values.some((v) => v !== null) ? values : null),
      () => {},
    );
    return () => controller.abort();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  return series;
}
