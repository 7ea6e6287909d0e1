// Desktop notifications through the page's Notification object, which the client replaces.
import { invoke } from './core.js';

/** Whether the page may show notifications, asking the native side while the page has no answer yet. */
export async function isPermissionGranted() {
  if (window.Notification.permission !== 'default') {
    return window.Notification.permission === 'granted';
  }
  return invoke('plugin:notification|is_permission_granted');
}

/** Asks for permission; resolves with "granted", "denied" or "default". */
export function requestPermission() {
  return window.Notification.requestPermission();
}

/** Shows a notification: a title, or options with `title`, `body` and further members. */
export function sendNotification(options) {
  const opts = typeof options === 'string' ? { title: options } : { ...options };
  new window.Notification(opts.title, opts);
}
