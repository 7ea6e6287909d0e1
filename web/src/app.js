// Facts about the program.
import { invoke } from './core.js';
import { Image } from './image.js';

export function getName() {
  return invoke('plugin:app|name');
}

export function getVersion() {
  return invoke('plugin:app|version');
}

export function getIdentifier() {
  return invoke('plugin:app|identifier');
}

/** The version of the desktop shell that hosts the page. */
export function getShellVersion() {
  return invoke('plugin:app|shell_version');
}

/** A copy of the program's window icon, or null when it has none. Close it when done. */
export async function defaultWindowIcon() {
  const rid = await invoke('plugin:app|default_window_icon');
  return rid === null ? null : new Image(rid);
}
