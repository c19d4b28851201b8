// Byte-budget caches of fetched viewport resources, keyed by URL, least
// recently used out first.
export class ByteBudgetCache<V> {
  private entries = new Map<string, { value: V; bytes: number }>();
  private used = 0;

  constructor(readonly budget: number) {}

  get size(): number {
    return this.entries.size;
  }

  get usedBytes(): number {
    return this.used;
  }

  get(url: string): V | undefined {
    const entry = this.entries.get(url);
    if (!entry) return undefined;
    this.entries.delete(url);
    this.entries.set(url, entry);
    return entry.value;
  }

  set(url: string, value: V, bytes: number): void {
    if (bytes > this.budget) return;
    this.delete(url);
    for (const [key, entry] of this.entries) {
      if (this.used + bytes <= this.budget) break;
      this.entries.delete(key);
      this.used -= entry.bytes;
    }
    this.entries.set(url, { value, bytes });
    this.used += bytes;
  }

  delete(url: string): void {
    const entry = this.entries.get(url);
    if (!entry) return;
    this.entries.delete(url);
    this.used -= entry.bytes;
  }

  /** Removes every entry whose URL path lies under the project. */
  releaseProject(projectId: string): void {
    const marker = `/projects/${encodeURIComponent(projectId)}/`;
    for (const url of [...this.entries.keys()]) {
      let path = url;
      try {
        path = new URL(url, "http://local").pathname;
      } catch {
        // keep the raw text
      }
      if (path.includes(marker)) this.delete(url);
    }
  }
}

const MiB = 1024 * 1024;
export const resourceCaches = {
  small: new ByteBudgetCache<unknown>(32 * MiB),
  large: new ByteBudgetCache<unknown>(64 * MiB),
};

/** Other caches of project resources register their release here. */
const releasers = new Set<(projectId: string) => void>();
export function registerResourceReleaser(release: (projectId: string) => void): () => void {
  releasers.add(release);
  return () => releasers.delete(release);
}

export function releaseProjectResources(projectId: string): void {
  resourceCaches.small.releaseProject(projectId);
  resourceCaches.large.releaseProject(projectId);
  for (const release of releasers) release(projectId);
}
