/** Which aspects of a window to save or restore; combine with `|`. */
export declare const StateFlags: {
  readonly SIZE: 1;
  readonly POSITION: 2;
  readonly MAXIMIZED: 4;
  readonly VISIBLE: 8;
  readonly DECORATIONS: 16;
  readonly FULLSCREEN: 32;
  readonly ALL: 63;
};

/** Refreshes the state of every open window and writes the state file. */
export declare function saveWindowState(flags?: number): Promise<void>;
/** Puts the window `label` back as last saved. */
export declare function restoreState(label: string, flags?: number): Promise<void>;
/** Puts this page's window back as last saved. */
export declare function restoreStateCurrent(flags?: number): Promise<void>;
/** The name of the state file. */
export declare function filename(): Promise<string>;
