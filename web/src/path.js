// Path helpers that follow the rules of the machine the client runs on.
import { invoke } from './core.js';

/** The folders that `resolveDirectory` knows, sent by name. */
export const BaseDirectory = Object.freeze({
  Audio: 'Audio',
  Cache: 'Cache',
  Config: 'Config',
  Data: 'Data',
  LocalData: 'LocalData',
  Document: 'Document',
  Download: 'Download',
  Picture: 'Picture',
  Public: 'Public',
  Video: 'Video',
  Resource: 'Resource',
  Temp: 'Temp',
  AppConfig: 'AppConfig',
  AppData: 'AppData',
  AppLocalData: 'AppLocalData',
  AppCache: 'AppCache',
  AppLog: 'AppLog',
  Desktop: 'Desktop',
  Executable: 'Executable',
  Font: 'Font',
  Home: 'Home',
  Runtime: 'Runtime',
  Template: 'Template',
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

/** The extension without its dot. */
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
