// The shell's window commands. Every command names its window by label.
import { currentLabels, invoke } from './core.js';
import { listen, once, EventTarget } from './event.js';

/** Kinds of attention request. */
export const UserAttentionType = Object.freeze({ Critical: 1, Informational: 2 });

/** A window of the application, addressed by its label. */
export class AppWindow {
  constructor(label) {
    this.label = label;
  }

  #query(command, args = {}) {
    return invoke(`plugin:window|${command}`, { label: this.label, ...args });
  }

  title() {
    return this.#query('title');
  }
  theme() {
    return this.#query('theme');
  }
  scaleFactor() {
    return this.#query('scale_factor');
  }
  innerPosition() {
    return this.#query('inner_position');
  }
  outerPosition() {
    return this.#query('outer_position');
  }
  innerSize() {
    return this.#query('inner_size');
  }
  outerSize() {
    return this.#query('outer_size');
  }
  isFullscreen() {
    return this.#query('is_fullscreen');
  }
  isMinimized() {
    return this.#query('is_minimized');
  }
  isMaximized() {
    return this.#query('is_maximized');
  }
  isFocused() {
    return this.#query('is_focused');
  }
  isDecorated() {
    return this.#query('is_decorated');
  }
  isResizable() {
    return this.#query('is_resizable');
  }
  isMaximizable() {
    return this.#query('is_maximizable');
  }
  isMinimizable() {
    return this.#query('is_minimizable');
  }
  isClosable() {
    return this.#query('is_closable');
  }
  isVisible() {
    return this.#query('is_visible');
  }
  isEnabled() {
    return this.#query('is_enabled');
  }
  isAlwaysOnTop() {
    return this.#query('is_always_on_top');
  }
  currentMonitor() {
    return this.#query('current_monitor');
  }
  primaryMonitor() {
    return this.#query('primary_monitor');
  }
  availableMonitors() {
    return this.#query('available_monitors');
  }
  monitorFromPoint(x, y) {
    return this.#query('monitor_from_point', { x, y });
  }
  cursorPosition() {
    return this.#query('cursor_position');
  }
  show() {
    return this.#query('show');
  }
  hide() {
    return this.#query('hide');
  }
  minimize() {
    return this.#query('minimize');
  }
  /** Maximises the window, or restores it when it is maximised. */
  toggleMaximize() {
    return this.#query('internal_toggle_maximize');
  }
  /** Asks for the user's attention; null withdraws the request. */
  requestUserAttention(type) {
    return this.#query('request_user_attention', { value: type ?? null });
  }
  /** Sets or clears (null) the task-bar overlay icon; Linux desktops have none, so it has no effect there. */
  setOverlayIcon(icon) {
    return this.#query('set_overlay_icon', { icon: icon ? icon.rid : null });
  }

  /** Listens to `event` as addressed to this window. */
  listen(event, handler) {
    return listen(event, handler, { target: EventTarget.window(this.label) });
  }
  once(event, handler) {
    return once(event, handler, { target: EventTarget.window(this.label) });
  }
}

/** The window that this page runs in. */
export function getCurrentWindow() {
  return new AppWindow(currentLabels().window);
}

/** Every window of the application. */
export async function getAllWindows() {
  const labels = await invoke('plugin:window|get_all_windows');
  return labels.map((label) => new AppWindow(label));
}
