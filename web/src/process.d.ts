/** Ends the program with `code`. This program does not grant it to pages: the promise rejects. */
export declare function exit(code?: number): Promise<void>;
/** Restarts the program. This program does not grant it to pages: the promise rejects. */
export declare function relaunch(): Promise<void>;
