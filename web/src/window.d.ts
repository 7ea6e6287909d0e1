import type { PhysicalPosition, PhysicalSize } from './core.js';
import type { EventCallback, Theme, UnlistenFn } from './event.js';
import type { Image } from './image.js';

export interface Monitor {
  name: string | null;
  position: PhysicalPosition;
  size: PhysicalSize;
  scaleFactor: number;
}

export declare const UserAttentionType: { readonly Critical: 1; readonly Informational: 2 };
export type UserAttentionType = 1 | 2;

/** A window of the application, addressed by its label. */
export declare class AppWindow {
  constructor(label: string);
  readonly label: string;
  title(): Promise<string>;
  theme(): Promise<Theme>;
  scaleFactor(): Promise<number>;
  innerPosition(): Promise<PhysicalPosition>;
  outerPosition(): Promise<PhysicalPosition>;
  innerSize(): Promise<PhysicalSize>;
  outerSize(): Promise<PhysicalSize>;
  isFullscreen(): Promise<boolean>;
  isMinimized(): Promise<boolean>;
  isMaximized(): Promise<boolean>;
  isFocused(): Promise<boolean>;
  isDecorated(): Promise<boolean>;
  isResizable(): Promise<boolean>;
  isMaximizable(): Promise<boolean>;
  isMinimizable(): Promise<boolean>;
  isClosable(): Promise<boolean>;
  isVisible(): Promise<boolean>;
  isEnabled(): Promise<boolean>;
  isAlwaysOnTop(): Promise<boolean>;
  currentMonitor(): Promise<Monitor | null>;
  primaryMonitor(): Promise<Monitor | null>;
  availableMonitors(): Promise<Monitor[]>;
  monitorFromPoint(x: number, y: number): Promise<Monitor | null>;
  cursorPosition(): Promise<PhysicalPosition>;
  show(): Promise<void>;
  hide(): Promise<void>;
  minimize(): Promise<void>;
  /** Maximises the window, or restores it when it is maximised (only a resizable, maximisable window). */
  toggleMaximize(): Promise<void>;
  /** Asks for the user's attention; null withdraws the request. */
  requestUserAttention(type: UserAttentionType | null): Promise<void>;
  /** Sets or clears the task-bar overlay icon. Linux desktops have none: no effect there. */
  setOverlayIcon(icon?: Image | null): Promise<void>;
  /** Listens to `event` as addressed to this window (and to everyone). */
  listen<T = unknown>(event: string, handler: EventCallback<T>): Promise<UnlistenFn>;
  once<T = unknown>(event: string, handler: EventCallback<T>): Promise<UnlistenFn>;
}

/** The window that this page runs in. */
export declare function getCurrentWindow(): AppWindow;
export declare function getAllWindows(): Promise<AppWindow[]>;
