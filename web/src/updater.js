// Finding, downloading and installing a newer release of the program.
import { Channel, invoke, Resource } from './core.js';

// The native side takes headers as [name, value] pairs.
function headerPairs(headers) {
  if (headers === undefined) return undefined;
  if (Array.isArray(headers)) return headers;
  if (typeof headers.entries === 'function') return Array.from(headers.entries());
  return Object.entries(headers);
}

// The download sends Started, Progress… and Finished, in that order, on its channel; nothing follows
// Finished. A failed download may stop before it.
function progressChannel(onEvent) {
  const channel = new Channel((message) => {
    if (message.event === 'Finished') channel.unregister();
    if (onEvent) onEvent(message);
  });
  return channel;
}

async function withProgress(command, args, onEvent) {
  const channel = progressChannel(onEvent);
  try {
    return await invoke(command, { ...args, onEvent: channel });
  } catch (error) {
    channel.unregister();
    throw error;
  }
}

/** A newer release that `check` found. Close it when it is no longer needed. */
export class Update extends Resource {
  #downloaded = null;

  constructor(metadata) {
    super(metadata.rid);
    this.currentVersion = metadata.currentVersion;
    this.version = metadata.version;
    this.date = metadata.date;
    this.body = metadata.body;
    this.rawJson = metadata.rawJson;
  }

  /** Downloads the installer and verifies its signature; `onEvent` receives the progress events. */
  async download(onEvent, options = {}) {
    const rid = await withProgress(
      'plugin:updater|download',
      { rid: this.rid, headers: headerPairs(options.headers), timeout: options.timeout },
      onEvent,
    );
    const previous = this.#downloaded;
    this.#downloaded = new Resource(rid);
    if (previous) await previous.close();
  }

  /** Starts the downloaded installer; the program ends. */
  async install() {
    if (!this.#downloaded) {
      throw new Error('The update must be downloaded before it can be installed');
    }
    await invoke('plugin:updater|install', { updateRid: this.rid, bytesRid: this.#downloaded.rid });
  }

  /** `download` and `install` in one step, without keeping the installer in the page's resources. */
  async downloadAndInstall(onEvent, options = {}) {
    await withProgress(
      'plugin:updater|download_and_install',
      { rid: this.rid, headers: headerPairs(options.headers), timeout: options.timeout },
      onEvent,
    );
  }

  /** Releases the update and its downloaded installer. */
  async close() {
    const downloaded = this.#downloaded;
    this.#downloaded = null;
    if (downloaded) await downloaded.close();
    await super.close();
  }
}

/** Asks the update server for a newer release: an `Update`, or null when this one is current. */
export async function check(options = {}) {
  const metadata = await invoke('plugin:updater|check', {
    headers: headerPairs(options.headers),
    timeout: options.timeout,
    proxy: options.proxy,
    target: options.target,
  });
  return metadata ? new Update(metadata) : null;
}
