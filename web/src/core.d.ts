/** Key of the method that the bridge calls to turn an argument into its wire form. */
export declare const TO_IPC_KEY: '__KOVEL_TO_IPC_KEY__';
/** Property that marks an argument as a channel. */
export declare const CHANNEL_MARKER: '__KOVEL_CHANNEL_MARKER__';

/** Physical pixels. */
export interface PhysicalPosition {
  x: number;
  y: number;
}
export interface PhysicalSize {
  width: number;
  height: number;
}

export type InvokeArgs = Record<string, unknown> | ArrayBuffer | ArrayBufferView | number[];

export interface InvokeOptions {
  /** Extra request headers, sent with the call. */
  headers?: HeadersInit | Map<string, string>;
}

/** True when the page runs inside the Kovel Connect desktop client. */
export declare function isKovel(): boolean;

/** Registers `callback` as a window callback and returns its id; with `once` it removes itself when called. */
export declare function transformCallback<T = unknown>(callback?: (response: T) => void, once?: boolean): number;

/** Removes a callback registered with `transformCallback`. */
export declare function unregisterCallback(id: number): void;

/**
 * Runs the native command `cmd` ("plugin:" + service + "|" + command) with `args` keyed by argument
 * name; resolves with its answer and rejects with its error (in practice a string).
 */
export declare function invoke<T = unknown>(cmd: string, args?: InvokeArgs, options?: InvokeOptions): Promise<T>;

/** A receiver of numbered messages from native code, delivered to `onmessage` in the order they were sent. */
export declare class Channel<T = unknown> {
  constructor(onmessage?: (message: T) => void);
  readonly id: number;
  onmessage: (message: T) => void;
  readonly [CHANNEL_MARKER]: true;
  /** Stops delivery: later messages for this channel are dropped. */
  unregister(): void;
  [TO_IPC_KEY](): string;
}

/** A native object held in the page's resource table. */
export declare class Resource {
  constructor(rid: number);
  readonly rid: number;
  /** Releases the native object; its id is invalid afterwards. */
  close(): Promise<void>;
}

/** A resource that the page also knows by an id of its own, which its events carry. */
export declare class IdentifiedResource extends Resource {
  constructor(rid: number, id: string);
  readonly id: string;
}

/** The resource id of a Resource; a number as it is; null for none. */
export declare function ridOrNull(resource: Resource | number | null | undefined): number | null;

/** Labels of the window and web view that this page runs in. */
export declare function currentLabels(): { window: string; webview: string };
