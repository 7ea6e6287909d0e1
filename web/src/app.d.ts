import type { Image } from './image.js';

export declare function getName(): Promise<string>;
/** Semantic Versioning text, e.g. "1.0.4". */
export declare function getVersion(): Promise<string>;
export declare function getIdentifier(): Promise<string>;
/** The version of the desktop shell that hosts the page. */
export declare function getShellVersion(): Promise<string>;
/** A copy of the program's window icon, or null when it has none. Close it when done. */
export declare function defaultWindowIcon(): Promise<Image | null>;
