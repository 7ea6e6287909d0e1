// Runs the page scripts that the desktop shell injects, over a fake `fetch` that plays the native
// side of the bridge scheme: it records every call and answers from a table of handlers.
import { webcrypto } from 'node:crypto';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';

const scriptsFolder = new URL('../../bridge/scripts/', import.meta.url);
const notificationScript = new URL('../../services/notification/notification.js', import.meta.url);

const INVOKE_KEY = 'fake-invoke-key-0123';
const LISTENERS_OBJECT = '__internal_unstable_listeners_object_id__';
const LISTENERS_FUNCTION = '__internal_unstable_listeners_function_id__';
const CHANNEL_FETCH = 'plugin:__KOVEL_CHANNEL__|fetch';

export const OS_FACTS = Object.freeze({
  eol: '\n',
  os_type: 'linux',
  platform: 'linux',
  family: 'unix',
  version: '6.1.0',
  arch: 'x86_64',
  exe_extension: '',
});

/** An error answer: the page's promise rejects with `value`. */
export class NativeError {
  constructor(value) {
    this.value = value;
  }
}

function run(source, filename) {
  vm.runInThisContext(source, { filename });
}

function readScript(url) {
  return readFileSync(url, 'utf8');
}

function wrapped(source) {
  return `(function () { ${source} })();`;
}

class FakeNative {
  /** Every call: {cmd, args, headers}. */
  calls = [];
  #handlers = new Map();
  #listeners = [];
  #nextEventId = 1;
  #channelData = new Map();
  #nextDataId = 0;

  constructor() {
    this.reset();
  }

  /** Forgets the calls and goes back to the default answers (null, plus listen and channel fetch). */
  reset() {
    this.calls = [];
    this.#handlers = new Map([
      ['plugin:event|listen', (args) => this.#listen(args)],
      ['plugin:event|unlisten', ({ eventId }) => this.#unlisten(eventId)],
      [CHANNEL_FETCH, (_args, headers) => this.#fetchChannelData(headers)],
    ]);
  }

  /** Answers `cmd` with `handler(args)`: a value, a Uint8Array (raw bytes), a NativeError or a promise of one. */
  answer(cmd, handler) {
    this.#handlers.set(cmd, typeof handler === 'function' ? handler : () => handler);
  }

  /** The calls without their headers: [{cmd, args}]. */
  sent() {
    return this.calls.map(({ cmd, args }) => ({ cmd, args }));
  }

  /** Emits to the page listeners of `event` as the native side does: through the listeners function. */
  emit(event, payload) {
    const ids = this.#listeners.filter((l) => l.event === event).map((l) => l.id);
    if (ids.length) window[LISTENERS_FUNCTION]({ event, payload }, ids);
  }

  /** Sends message number `index` on a channel given as an argument: stored, then fetched by the page. */
  sendOnChannel(channelArgument, index, message) {
    const channelId = Number(/^__CHANNEL__:(\d+)$/.exec(channelArgument)[1]);
    const dataId = this.#nextDataId++;
    this.#channelData.set(dataId, message);
    return window.__KOVEL_INTERNALS__
      .invoke(CHANNEL_FETCH, null, { headers: { 'Kovel-Channel-Id': String(dataId) } })
      .then((body) => window[`_${channelId}`]({ message: body, id: index }));
  }

  async fetch(url, init) {
    const cmd = decodeURIComponent(new URL(url).pathname.slice(1));
    const headers = init.headers;
    if (headers['Kovel-Invoke-Key'] !== INVOKE_KEY) throw new Error(`call without the invoke key: ${cmd}`);
    const args =
      headers['Content-Type'] === 'application/json' ? JSON.parse(init.body) : new Uint8Array(init.body);
    if (cmd !== CHANNEL_FETCH) this.calls.push({ cmd, args, headers });
    const handler = this.#handlers.get(cmd) ?? (() => null);
    const result = await handler(args, headers);
    if (result instanceof NativeError) return respond('error', result.value);
    return respond('ok', result);
  }

  // What the native listen script does in the page.
  #listen({ event, target, handler }) {
    const id = this.#nextEventId++;
    this.#listeners.push({ event, id, target });
    if (!window[LISTENERS_OBJECT]) Object.defineProperty(window, LISTENERS_OBJECT, { value: Object.create(null) });
    const named = (window[LISTENERS_OBJECT][event] ??= Object.create(null));
    Object.defineProperty(named, id, { value: { target, handler: window[`_${handler}`] }, configurable: true });
    return id;
  }

  // Only the native record: the page entry is left for the page-side library to remove.
  #unlisten(eventId) {
    this.#listeners = this.#listeners.filter((l) => l.id !== eventId);
    return null;
  }

  #fetchChannelData(headers) {
    const dataId = Number(headers['Kovel-Channel-Id']);
    if (!this.#channelData.has(dataId)) return new NativeError('data not found');
    const body = this.#channelData.get(dataId);
    this.#channelData.delete(dataId);
    return body;
  }
}

function respond(status, value) {
  const bytes = value instanceof Uint8Array;
  return new Response(bytes ? value : JSON.stringify(value), {
    headers: {
      'Kovel-Response': status,
      'Content-Type': bytes ? 'application/octet-stream' : 'application/json',
    },
  });
}

/** Installs the injected page scripts for the window and web view labelled `label`; returns the fake native side. */
export function installBridge({ label = 'main' } = {}) {
  const native = new FakeNative();
  globalThis.window = globalThis;
  globalThis.crypto ??= webcrypto; // a global only from Node 19 on
  globalThis.fetch = (url, init) => native.fetch(url, init);

  run(readScript(new URL('init.js', scriptsFolder)), 'init.js');
  const ipc = readScript(new URL('ipc.js', scriptsFolder))
    .replaceAll('__KOVEL_VALUE_INVOKE_KEY__', JSON.stringify(INVOKE_KEY))
    .replaceAll('__KOVEL_VALUE_IPC_BASE__', JSON.stringify('ipc://localhost'))
    .replaceAll('__KOVEL_VALUE_OS_NAME__', JSON.stringify('linux'))
    .replaceAll('__KOVEL_VALUE_CHANNEL_FETCH__', JSON.stringify(CHANNEL_FETCH));
  run(ipc, 'ipc.js');
  const labels = { currentWindow: { label }, currentWebview: { label } };
  const metadata = `Object.defineProperty(window.__KOVEL_INTERNALS__, 'metadata', {value: ${JSON.stringify(labels)}});`;
  run(metadata, 'metadata.js');
  run(readScript(new URL('core.js', scriptsFolder)), 'core.js');
  const path = readScript(new URL('path.js', scriptsFolder))
    .replaceAll('__KOVEL_VALUE_PATH_SEP__', "'/'")
    .replaceAll('__KOVEL_VALUE_PATH_DELIMITER__', "':'");
  run(wrapped(path), 'path.js');
  const osScript = `Object.defineProperty(window, '__KOVEL_OS_INTERNALS__', {value: ${JSON.stringify(OS_FACTS)}});`;
  run(wrapped(osScript), 'os.js');
  run(wrapped(readScript(notificationScript)), 'notification.js');
  return native;
}
