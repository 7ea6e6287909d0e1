// Events between the page, other pages and the native side.
import { invoke, transformCallback, unregisterCallback } from './core.js';

/** The events that the desktop shell emits by itself. */
export const BuiltinEvent = Object.freeze({
  Resize: 'kovel://resize',
  Move: 'kovel://move',
  CloseRequested: 'kovel://close-requested',
  Destroyed: 'kovel://destroyed',
  Focus: 'kovel://focus',
  Blur: 'kovel://blur',
  ScaleChange: 'kovel://scale-change',
  ThemeChanged: 'kovel://theme-changed',
  WindowCreated: 'kovel://window-created',
  WebviewCreated: 'kovel://webview-created',
  DragEnter: 'kovel://drag-enter',
  DragOver: 'kovel://drag-over',
  DragDrop: 'kovel://drag-drop',
  DragLeave: 'kovel://drag-leave',
  /** A menu item was activated; the payload is its id. */
  MenuEvent: 'kovel://menu-event',
  /** A tray icon was clicked; the payload is {id, kind, button, position}. */
  TrayIconEvent: 'kovel://tray-event',
});

/** Builders for the targets that events are addressed to. */
export const EventTarget = Object.freeze({
  any: () => ({ kind: 'Any' }),
  anyLabel: (label) => ({ kind: 'AnyLabel', label }),
  app: () => ({ kind: 'App' }),
  window: (label) => ({ kind: 'Window', label }),
  webview: (label) => ({ kind: 'Webview', label }),
  webviewWindow: (label) => ({ kind: 'WebviewWindow', label }),
});

// A bare label addresses anything that carries it.
function toTarget(target) {
  if (target === undefined) return EventTarget.any();
  return typeof target === 'string' ? EventTarget.anyLabel(target) : target;
}

const LISTENERS_OBJECT = '__internal_unstable_listeners_object_id__';

async function unlistenById(event, eventId, handlerId) {
  // The native side removes the page entry as well, but only after a round trip; events emitted
  // meanwhile must not reach the handler.
  const listeners = window[LISTENERS_OBJECT] && window[LISTENERS_OBJECT][event];
  if (listeners) Reflect.deleteProperty(listeners, eventId);
  unregisterCallback(handlerId);
  await invoke('plugin:event|unlisten', { event, eventId });
}

async function register(event, handlerId, target) {
  let eventId;
  try {
    eventId = await invoke('plugin:event|listen', { event, target: toTarget(target), handler: handlerId });
  } catch (error) {
    unregisterCallback(handlerId);
    throw error;
  }
  return () => unlistenById(event, eventId, handlerId);
}

/**
 * Calls `handler` with {event, id, payload} for every emission of `event` that reaches `target`
 * (default: every emission). Resolves with a function that stops listening.
 */
export function listen(event, handler, options = {}) {
  return register(event, transformCallback(handler), options.target);
}

/** Like `listen`, for the first emission only. */
export function once(event, handler, options = {}) {
  const handlerId = transformCallback((emission) => {
    // The page entry is gone at once; a failed native removal only leaves a record whose emissions
    // find no page entry.
    unlistenById(event, emission.id, handlerId).catch(() => {});
    handler(emission);
  });
  return register(event, handlerId, options.target);
}

/** Sends `event` to every listener. */
export async function emit(event, payload) {
  await invoke('plugin:event|emit', { event, payload });
}

/**
 * Sends `event` to the listeners of `target`: a target object, or a label for anything that carries it.
 * The native side requires a payload here, so an omitted one is sent as null.
 */
export async function emitTo(target, event, payload = null) {
  await invoke('plugin:event|emit_to', { target: toTarget(target), event, payload });
}
