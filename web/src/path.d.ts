export declare const BaseDirectory: {
  readonly Audio: 1;
  readonly Cache: 2;
  readonly Config: 3;
  readonly Data: 4;
  readonly LocalData: 5;
  readonly Document: 6;
  readonly Download: 7;
  readonly Picture: 8;
  readonly Public: 9;
  readonly Video: 10;
  readonly Resource: 11;
  readonly Temp: 12;
  readonly AppConfig: 13;
  readonly AppData: 14;
  readonly AppLocalData: 15;
  readonly AppCache: 16;
  readonly AppLog: 17;
  readonly Desktop: 18;
  readonly Executable: 19;
  readonly Font: 20;
  readonly Home: 21;
  readonly Runtime: 22;
  readonly Template: 23;
};
export type BaseDirectory = (typeof BaseDirectory)[keyof typeof BaseDirectory];

/** The path separator: "/" or "\". */
export declare function sep(): string;
/** The separator between paths in a list such as PATH: ":" or ";". */
export declare function delimiter(): string;
/** The folder `directory`, or `path` inside it; rejects when the machine has no such folder. */
export declare function resolveDirectory(directory: BaseDirectory, path?: string): Promise<string>;
export declare function resolve(...paths: string[]): Promise<string>;
export declare function normalize(path: string): Promise<string>;
export declare function join(...paths: string[]): Promise<string>;
export declare function dirname(path: string): Promise<string>;
/** The extension with its dot (".txt"), or "" when there is none. */
export declare function extname(path: string): Promise<string>;
/** The last part of `path`, without `ext` when it ends with it. */
export declare function basename(path: string, ext?: string): Promise<string>;
export declare function isAbsolute(path: string): Promise<boolean>;
