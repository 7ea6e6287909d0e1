/** The events that the desktop shell emits by itself. */
export declare const BuiltinEvent: {
  /** Payload: PhysicalSize. */
  readonly Resize: 'kovel://resize';
  /** Payload: PhysicalPosition. */
  readonly Move: 'kovel://move';
  /** A listener addressed to the window keeps it open: the page decides whether it closes. */
  readonly CloseRequested: 'kovel://close-requested';
  readonly Destroyed: 'kovel://destroyed';
  readonly Focus: 'kovel://focus';
  readonly Blur: 'kovel://blur';
  /** Payload: ScaleChangePayload. */
  readonly ScaleChange: 'kovel://scale-change';
  /** Payload: Theme. */
  readonly ThemeChanged: 'kovel://theme-changed';
  /** Payload: {label}. */
  readonly WindowCreated: 'kovel://window-created';
  /** Payload: {label}. */
  readonly WebviewCreated: 'kovel://webview-created';
  /** Payload: DragDropPayload. */
  readonly DragEnter: 'kovel://drag-enter';
  /** Payload: {position}. */
  readonly DragOver: 'kovel://drag-over';
  /** Payload: DragDropPayload. */
  readonly DragDrop: 'kovel://drag-drop';
  readonly DragLeave: 'kovel://drag-leave';
  /** A menu item was activated; the payload is its id. */
  readonly MenuEvent: 'kovel://menu-event';
  /** A tray icon was clicked; payload: TrayIconEvent (tray.js). */
  readonly TrayIconEvent: 'kovel://tray-event';
};
export type BuiltinEventName = (typeof BuiltinEvent)[keyof typeof BuiltinEvent];

export type Theme = 'light' | 'dark';
export interface ScaleChangePayload {
  scaleFactor: number;
  size: import('./core.js').PhysicalSize;
}
export interface DragDropPayload {
  paths: string[];
  position: import('./core.js').PhysicalPosition;
}

/** Whom an event is addressed to. */
export type EventTarget =
  | { kind: 'Any' }
  | { kind: 'AnyLabel'; label: string }
  | { kind: 'App' }
  | { kind: 'Window'; label: string }
  | { kind: 'Webview'; label: string }
  | { kind: 'WebviewWindow'; label: string };

export declare const EventTarget: {
  any(): { kind: 'Any' };
  anyLabel(label: string): { kind: 'AnyLabel'; label: string };
  app(): { kind: 'App' };
  window(label: string): { kind: 'Window'; label: string };
  webview(label: string): { kind: 'Webview'; label: string };
  webviewWindow(label: string): { kind: 'WebviewWindow'; label: string };
};

export interface Event<T> {
  event: string;
  /** The listener's event id. */
  id: number;
  payload: T;
}
export type EventCallback<T> = (event: Event<T>) => void;
export type UnlistenFn = () => Promise<void>;

export interface ListenOptions {
  /** Which emissions reach the listener besides those for everyone; a label stands for AnyLabel. Default: Any. */
  target?: EventTarget | string;
}

/** Names consist of letters, digits, "-", "/", ":" and "_". */
export declare function listen<T = unknown>(
  event: string,
  handler: EventCallback<T>,
  options?: ListenOptions,
): Promise<UnlistenFn>;
export declare function once<T = unknown>(
  event: string,
  handler: EventCallback<T>,
  options?: ListenOptions,
): Promise<UnlistenFn>;
/** Sends an event to every listener. */
export declare function emit(event: string, payload?: unknown): Promise<void>;
/** Sends an event to the listeners of `target`; a label stands for AnyLabel. */
export declare function emitTo(target: EventTarget | string, event: string, payload?: unknown): Promise<void>;
