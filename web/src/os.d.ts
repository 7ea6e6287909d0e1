export type Platform = 'linux' | 'windows';
export type Family = 'unix' | 'windows';

/** The line ending: "\n" or "\r\n". */
export declare function eol(): string;
export declare function platform(): Platform;
export declare function type(): Platform;
export declare function family(): Family;
/** The operating system's version, or "Unknown". */
export declare function version(): string;
/** e.g. "x86_64". */
export declare function arch(): string;
/** The extension of executable files without its dot: "" or "exe". */
export declare function exeExtension(): string;
/** The user's preferred language as a BCP 47 tag (e.g. "de-CH"), or null. */
export declare function locale(): Promise<string | null>;
/** The computer's host name. This program does not grant it to pages: the promise rejects. */
export declare function hostname(): Promise<string | null>;
