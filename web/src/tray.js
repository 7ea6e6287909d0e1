// Icons in the desktop's tray (on Linux a StatusNotifierItem, shown by any tray that speaks it), held
// in the page's resource table.
//
// A click on the icon sends the page event BuiltinEvent.TrayIconEvent ("kovel://tray-event") with
// {id, kind: 'click' | 'double_click', button: 'left' | 'middle' | 'right', position: {x, y}} and
// calls the `action` given to `TrayIcon.new`. The tray reports the left button as 'left' (a double
// click is a second left click within 400 ms, sent after that click), the middle button as 'middle',
// and asks for the context menu with 'right'; positions are on the screen. Activating an item of the
// icon's menu sends the menu's own event, BuiltinEvent.MenuEvent, with the item's id.
//
// Where no tray runs yet, `new` still succeeds: the icon appears when a tray starts.
//
// An icon belongs to the window, not to the document: it stays in the tray when the page reloads, and the
// new document takes it with `getById` (`new` with its id is refused). The old document's `action` is not
// called any more; the page event reaches the new document.
import { Channel, IdentifiedResource, invoke, ridOrNull } from './core.js';

/** Its id is the one that tray events carry. */
export class TrayIcon extends IdentifiedResource {
  /**
   * options: {id?, icon?: Image, menu?: Menu, tooltip?, title?, menuOnLeftClick? (default true),
   * action?(event)}. An id held by another living icon is refused.
   */
  static async new(options = {}) {
    const { action, icon, menu, ...rest } = options;
    const args = { options: { ...rest, icon: ridOrNull(icon), menu: ridOrNull(menu) } };
    if (action) args.handler = new Channel(action);
    const made = await invoke('plugin:tray|new', args);
    return new TrayIcon(made.rid, made.id);
  }

  /** This page's icon with that id, or null. */
  static async getById(id) {
    const found = await invoke('plugin:tray|get_by_id', { id });
    return found ? new TrayIcon(found.rid, found.id) : null;
  }

  /** Takes this page's icon with that id out of the tray; refused when there is none. */
  static removeById(id) {
    return invoke('plugin:tray|remove_by_id', { id });
  }

  /** An Image, or null for none. */
  setIcon(icon) {
    return invoke('plugin:tray|set_icon', { rid: this.rid, icon: ridOrNull(icon) });
  }

  /** A Menu, or null for none. */
  setMenu(menu) {
    return invoke('plugin:tray|set_menu', { rid: this.rid, menu: ridOrNull(menu) });
  }

  setTooltip(tooltip) {
    return invoke('plugin:tray|set_tooltip', { rid: this.rid, tooltip: tooltip ?? null });
  }

  setTitle(title) {
    return invoke('plugin:tray|set_title', { rid: this.rid, title: title ?? null });
  }

  /** A hidden icon stays registered as passive; trays may leave it out. */
  setVisible(visible) {
    return invoke('plugin:tray|set_visible', { rid: this.rid, visible });
  }

  /** Whether a left click opens the menu instead of being sent as a click. */
  setShowMenuOnLeftClick(onLeft) {
    return invoke('plugin:tray|set_show_menu_on_left_click', { rid: this.rid, onLeft });
  }

  /** macOS only: resolves and does nothing elsewhere. */
  setIconAsTemplate(asTemplate) {
    return invoke('plugin:tray|set_icon_as_template', { rid: this.rid, asTemplate });
  }

  /** Where other desktops write icon files; resolves and does nothing on Linux, where pixels go over D-Bus. */
  setTempDirPath(path) {
    return invoke('plugin:tray|set_temp_dir_path', { rid: this.rid, path: path ?? null });
  }
}
