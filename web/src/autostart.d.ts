/** Starts the program at login. */
export declare function enable(): Promise<void>;
/** Stops starting the program at login; rejects when it was not set up. */
export declare function disable(): Promise<void>;
export declare function isEnabled(): Promise<boolean>;
