import { Resource } from './core.js';

/** An RGBA8 image in the page's resource table. */
export declare class Image extends Resource {
  /** From RGBA8 pixels: 4 bytes per pixel, rows top to bottom. */
  static new(rgba: Uint8Array | ArrayBuffer | number[], width: number, height: number): Promise<Image>;
  /** Decoded from the bytes of an image file. */
  static fromBytes(bytes: Uint8Array | ArrayBuffer | number[]): Promise<Image>;
  /** Decoded from a file. */
  static fromPath(path: string): Promise<Image>;
  rgba(): Promise<Uint8Array>;
  size(): Promise<{ width: number; height: number }>;
}
