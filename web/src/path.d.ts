export declare const BaseDirectory: {
  readonly Audio: 'Audio';
  readonly Cache: 'Cache';
  readonly Config: 'Config';
  readonly Data: 'Data';
  readonly LocalData: 'LocalData';
  readonly Document: 'Document';
  readonly Download: 'Download';
  readonly Picture: 'Picture';
  readonly Public: 'Public';
  readonly Video: 'Video';
  readonly Resource: 'Resource';
  readonly Temp: 'Temp';
  readonly AppConfig: 'AppConfig';
  readonly AppData: 'AppData';
  readonly AppLocalData: 'AppLocalData';
  readonly AppCache: 'AppCache';
  readonly AppLog: 'AppLog';
  readonly Desktop: 'Desktop';
  readonly Executable: 'Executable';
  readonly Font: 'Font';
  readonly Home: 'Home';
  readonly Runtime: 'Runtime';
  readonly Template: 'Template';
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
/** The extension without its dot. */
export declare function extname(path: string): Promise<string>;
/** The last part of `path`, without `ext` when it ends with it. */
export declare function basename(path: string, ext?: string): Promise<string>;
export declare function isAbsolute(path: string): Promise<boolean>;
