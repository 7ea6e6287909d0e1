// Path helpers that follow the rules of the machine the client runs on.
import { invoke } from './core.js';

/** The folders that `resolveDirectory` knows, sent as these codes. */
export const BaseDirectory = Object.freeze({
  Audio: 1,
  Cache: 2,
  Config: 3,
  Data: 4,
  LocalData: 5,
  Document: 6,
  Download: 7,
  Picture: 8,
  Public: 9,
  Video: 10,
  Resource: 11,
  Temp: 12,
  AppConfig: 13,
  AppData: 14,
  AppLocalData: 15,
  AppCache: 16,
  AppLog: 17,
  Desktop: 18,
  Executable: 19,
  Font: 20,
  Home: 21,
  Runtime: 22,
  Template: 23,
});

function pathFacts() {
  return window.__KOVEL_INTERNALS__.plugins.path;
}

/** The path separator: "/" or "\". */
export function sep() {
  return pathFacts().sep;
}

/** The separator between paths in a list such as PATH: ":" or ";". */
export function delimiter() {
  return pathFacts().delimiter;
}

/** The folder `directory`, or `path` inside it. */
export function resolveDirectory(directory, path) {
  return invoke('plugin:path|resolve_directory', { directory, path });
}

export function resolve(...paths) {
  return invoke('plugin:path|resolve', { paths });
}

export function normalize(path) {
  return invoke('plugin:path|normalize', { path });
}

export function join(...paths) {
  return invoke('plugin:path|join', { paths });
}

export function dirname(path) {
  return invoke('plugin:path|dirname', { path });
}

/** The extension with its dot (".txt"), or "" when there is none. */
export function extname(path) {
  return invoke('plugin:path|extname', { path });
}

/** The last part of `path`, without `ext` when it ends with it. */
export function basename(path, ext) {
  return invoke('plugin:path|basename', { path, ext });
}

export function isAbsolute(path) {
  return invoke('plugin:path|is_absolute', { path });
}
