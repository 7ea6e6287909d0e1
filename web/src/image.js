// RGBA images held in the page's resource table.
import { invoke, Resource } from './core.js';

export class Image extends Resource {
  /** An image from RGBA8 pixels (4 bytes per pixel, rows top to bottom). */
  static async new(rgba, width, height) {
    return new Image(await invoke('plugin:image|new', { rgba, width, height }));
  }

  /** An image decoded from the bytes of an image file. */
  static async fromBytes(bytes) {
    return new Image(await invoke('plugin:image|from_bytes', { bytes }));
  }

  /** An image decoded from a file. */
  static async fromPath(path) {
    return new Image(await invoke('plugin:image|from_path', { path }));
  }

  /** The pixels, 4 bytes per pixel. */
  async rgba() {
    return new Uint8Array(await invoke('plugin:image|rgba', { rid: this.rid }));
  }

  /** {width, height} in pixels. */
  size() {
    return invoke('plugin:image|size', { rid: this.rid });
  }
}
