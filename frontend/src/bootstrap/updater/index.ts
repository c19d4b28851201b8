// The shell's updater plugin for the page: check for a signed installer
// package, then download and install it with progress events. Loaded on demand
// by the full update, never part of the main module.
import { commandChannel, invokeCommand } from "../shell";

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export interface UpdaterOptions {
  /** Request headers of the check and the download. */
  headers?: Record<string, string> | [string, string][];
  /** Time-out in milliseconds. */
  timeout?: number;
}

interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string;
  body?: string;
  rawJson: Record<string, unknown>;
}

// The plugin takes the headers as a list of name-value pairs.
function headerPairs(headers: UpdaterOptions["headers"]): [string, string][] {
  if (!headers) return [];
  return Array.isArray(headers) ? headers : Object.entries(headers);
}

/** An update the plugin found; `close` releases it in the shell. */
export class Update {
  readonly currentVersion: string;
  readonly version: string;
  readonly date?: string;
  readonly body?: string;
  readonly rawJson: Record<string, unknown>;
  private readonly rid: number;

  constructor(metadata: UpdateMetadata) {
    this.rid = metadata.rid;
    this.currentVersion = metadata.currentVersion;
    this.version = metadata.version;
    this.date = metadata.date;
    this.body = metadata.body;
    this.rawJson = metadata.rawJson;
  }

  download(onEvent?: (event: DownloadEvent) => void, options: UpdaterOptions = {}): Promise<void> {
    return invokeCommand<void>("plugin:updater|download", this.transfer(onEvent, options));
  }

  install(): Promise<void> {
    return invokeCommand<void>("plugin:updater|install", { rid: this.rid });
  }

  downloadAndInstall(onEvent?: (event: DownloadEvent) => void, options: UpdaterOptions = {}): Promise<void> {
    return invokeCommand<void>("plugin:updater|download_and_install", this.transfer(onEvent, options));
  }

  close(): Promise<void> {
    return invokeCommand<void>("plugin:resources|close", { rid: this.rid });
  }

  private transfer(onEvent: ((event: DownloadEvent) => void) | undefined, options: UpdaterOptions): Record<string, unknown> {
    return { rid: this.rid, onEvent: commandChannel<DownloadEvent>(onEvent ?? (() => {})), headers: headerPairs(options.headers), timeout: options.timeout };
  }
}

/** Asks the plugin's update endpoint; resolves to the update, or null when there is none. */
export async function check(options: UpdaterOptions = {}): Promise<Update | null> {
  const metadata = await invokeCommand<UpdateMetadata | null>("plugin:updater|check", { headers: headerPairs(options.headers), timeout: options.timeout });
  return metadata ? new Update(metadata) : null;
}
