// Calls into the desktop shell through the bridge object that it injects into every page.

/** Key of the method that the bridge calls to turn an argument into its wire form. */
export const TO_IPC_KEY = '__KOVEL_TO_IPC_KEY__';
/** Property that marks an argument as a channel. */
export const CHANNEL_MARKER = '__KOVEL_CHANNEL_MARKER__';
const CHANNEL_PREFIX = '__CHANNEL__:';

function internals() {
  const bridge = typeof window === 'undefined' ? undefined : window.__KOVEL_INTERNALS__;
  if (!bridge) {
    throw new Error('The Kovel Connect bridge is not available in this page');
  }
  return bridge;
}

/** True when the page runs inside the Kovel Connect desktop client. */
export function isKovel() {
  return typeof window !== 'undefined' && window.isKovel === true;
}

/**
 * Registers `callback` as a window callback and returns its id. With `once`, the callback removes
 * itself on its first call.
 */
export function transformCallback(callback, once = false) {
  return internals().transformCallback(callback, once);
}

/** Removes a callback registered with `transformCallback`. */
export function unregisterCallback(id) {
  Reflect.deleteProperty(window, `_${id}`);
}

/** Runs a native command; resolves with its answer, rejects with its error. */
export async function invoke(cmd, args = {}, options) {
  return internals().invoke(cmd, args, options);
}

/**
 * A receiver that a command takes as an argument and that native code sends numbered messages to.
 * Each message travels on its own round trip, so they may arrive out of order; they are handed to
 * `onmessage` in the order native code sent them.
 */
export class Channel {
  #onmessage = () => {};
  #nextIndex = 0;
  #waiting = new Map();

  constructor(onmessage) {
    this.id = transformCallback((delivery) => this.#receive(delivery));
    if (onmessage) this.#onmessage = onmessage;
  }

  get [CHANNEL_MARKER]() {
    return true;
  }

  set onmessage(handler) {
    this.#onmessage = handler;
  }

  get onmessage() {
    return this.#onmessage;
  }

  #receive({ message, id }) {
    this.#waiting.set(id, message);
    while (this.#waiting.has(this.#nextIndex)) {
      const next = this.#waiting.get(this.#nextIndex);
      this.#waiting.delete(this.#nextIndex);
      this.#nextIndex += 1;
      this.#onmessage(next);
    }
  }

  /** Stops delivery: later messages for this channel are dropped by the page. */
  unregister() {
    unregisterCallback(this.id);
    this.#waiting.clear();
  }

  [TO_IPC_KEY]() {
    return `${CHANNEL_PREFIX}${this.id}`;
  }
}

/** A native object held in the page's resource table, addressed by its resource id. */
export class Resource {
  #rid;

  constructor(rid) {
    this.#rid = rid;
  }

  get rid() {
    return this.#rid;
  }

  /** Releases the native object; the id is invalid afterwards. */
  async close() {
    return invoke('plugin:resources|close', { rid: this.#rid });
  }
}

/** A resource that the page also knows by an id of its own, which its events carry. */
export class IdentifiedResource extends Resource {
  #id;

  constructor(rid, id) {
    super(rid);
    this.#id = id;
  }

  get id() {
    return this.#id;
  }
}

/** The resource id of a Resource; a number as it is; null for none. */
export function ridOrNull(resource) {
  if (resource === undefined || resource === null) return null;
  return resource instanceof Resource ? resource.rid : resource;
}

/** The label of the window and of the web view that this page runs in. */
export function currentLabels() {
  const { currentWindow, currentWebview } = internals().metadata;
  return { window: currentWindow.label, webview: currentWebview.label };
}
