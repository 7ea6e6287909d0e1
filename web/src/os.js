// Facts about the operating system. Most are fixed for the process and read without a round trip.
import { invoke } from './core.js';

function osFacts() {
  const facts = typeof window === 'undefined' ? undefined : window.__KOVEL_OS_INTERNALS__;
  if (!facts) {
    throw new Error('The Kovel Connect OS information is not available in this page');
  }
  return facts;
}

/** The line ending: "\n" or "\r\n". */
export function eol() {
  return osFacts().eol;
}

/** "linux" or "windows". */
export function platform() {
  return osFacts().platform;
}

/** The operating system's kind: "linux" or "windows". */
export function type() {
  return osFacts().os_type;
}

/** "unix" or "windows". */
export function family() {
  return osFacts().family;
}

/** The operating system's version, or "Unknown". */
export function version() {
  return osFacts().version;
}

/** The processor architecture, e.g. "x86_64". */
export function arch() {
  return osFacts().arch;
}

/** The extension of executable files without its dot: "" or "exe". */
export function exeExtension() {
  return osFacts().exe_extension;
}

/** The user's preferred language as a BCP 47 tag (e.g. "de-CH"), or null. */
export function locale() {
  return invoke('plugin:os|locale');
}

/** The computer's host name. This program does not grant it to pages: the call is refused. */
export function hostname() {
  return invoke('plugin:os|hostname');
}
