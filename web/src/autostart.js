// Starting the program when the user logs in.
import { invoke } from './core.js';

export async function enable() {
  await invoke('plugin:autostart|enable');
}

export async function disable() {
  await invoke('plugin:autostart|disable');
}

export function isEnabled() {
  return invoke('plugin:autostart|is_enabled');
}
