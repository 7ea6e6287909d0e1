import { Resource } from './core.js';

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

export type HeaderList = Record<string, string> | [string, string][] | Headers | Map<string, string>;

export interface CheckOptions {
  headers?: HeaderList;
  /** Milliseconds for the whole exchange. */
  timeout?: number;
  /** Proxy URL for every request of the check and of the downloads that follow it. */
  proxy?: string;
  /** Replaces the update target and the platform key looked up in the manifest. */
  target?: string;
}

export interface DownloadOptions {
  /** Replaces the headers given to the check. */
  headers?: HeaderList;
  /** Milliseconds for the whole download. */
  timeout?: number;
}

/** A newer release that `check` found. Close it when it is no longer needed. */
export declare class Update extends Resource {
  readonly currentVersion: string;
  readonly version: string;
  /** RFC 3339, or null. */
  readonly date: string | null;
  /** Release notes, or null. */
  readonly body: string | null;
  /** The update manifest as the server sent it. */
  readonly rawJson: unknown;
  /** Downloads the installer and verifies its signature. */
  download(onEvent?: (event: DownloadEvent) => void, options?: DownloadOptions): Promise<void>;
  /** Starts the downloaded installer; the program ends, so the promise settles only on failure. */
  install(): Promise<void>;
  /** Downloads, verifies and starts the installer. */
  downloadAndInstall(onEvent?: (event: DownloadEvent) => void, options?: DownloadOptions): Promise<void>;
  /** Releases the update and its downloaded installer. */
  close(): Promise<void>;
}

/** Asks the update server for a newer release: an Update, or null when this release is current. */
export declare function check(options?: CheckOptions): Promise<Update | null>;
