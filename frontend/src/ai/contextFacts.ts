// What the project page's assistant context shares with the chunk that reads
// its background facts: the job the context follows, and the facts read for it.
import type { ProjectDetailStore } from "../stores/projectDetailStore";

type Json = any;

/** The job the context describes: the selected one, else the first of the list. */
export const contextJob = (store: ProjectDetailStore): Json => store.jobs.selectedJob ?? store.jobs.jobs[0] ?? null;

/** The facts the context reads in the background: the log tails by job, the geometry summary of a prepared topology. */
export interface BackgroundFacts {
  logs: Map<string, string[]>;
  geometry: { topology: Json; summary: Json } | null;
}
