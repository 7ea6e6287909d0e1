import type { PhysicalPosition, PhysicalSize } from './core.js';

/** A web view, addressed by its label; each window holds one. */
export declare class AppWebview {
  constructor(label: string, windowLabel?: string);
  readonly label: string;
  readonly windowLabel: string;
  /** Position inside its window. */
  position(): Promise<PhysicalPosition>;
  size(): Promise<PhysicalSize>;
  /** Opens or closes the web inspector, where the build allows it. */
  toggleDevtools(): Promise<void>;
}

export declare function getCurrentWebview(): AppWebview;
export declare function getAllWebviews(): Promise<AppWebview[]>;
