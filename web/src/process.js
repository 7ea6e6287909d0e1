// Ending and restarting the program. This program does not grant these to pages: both calls are
// refused; they are here for builds that do.
import { invoke } from './core.js';

export async function exit(code = 0) {
  await invoke('plugin:process|exit', { code });
}

export async function relaunch() {
  await invoke('plugin:process|restart');
}
