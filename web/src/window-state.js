// The window size, position and state that the program keeps across runs.
import { currentLabels, invoke } from './core.js';

/** Which aspects of a window to save or restore; combine with `|`. */
export const StateFlags = Object.freeze({
  SIZE: 1,
  POSITION: 2,
  MAXIMIZED: 4,
  VISIBLE: 8,
  DECORATIONS: 16,
  FULLSCREEN: 32,
  ALL: 63,
});

/** Refreshes the state of every open window and writes the state file. */
export async function saveWindowState(flags = StateFlags.ALL) {
  await invoke('plugin:window-state|save_window_state', { flags });
}

/** Puts the window `label` back as last saved. */
export async function restoreState(label, flags = StateFlags.ALL) {
  await invoke('plugin:window-state|restore_state', { label, flags });
}

/** Puts this page's window back as last saved. */
export function restoreStateCurrent(flags = StateFlags.ALL) {
  return restoreState(currentLabels().window, flags);
}

/** The name of the state file. */
export function filename() {
  return invoke('plugin:window-state|filename');
}
