// Native menus: a window's menu bar and popup menus, held in the page's resource table.
//
// Activating an item (by click, keyboard or accelerator) sends the page event
// BuiltinEvent.MenuEvent ("kovel://menu-event") with the item's id as its payload, and calls the
// `action` given with the item when it was made by `new` (also for items described inside a
// `Menu.new` or `Submenu.new`; not for descriptions passed to append, prepend or insert, which only
// send the event). Predefined items do their own work (copy, paste, quit…) and send nothing.
import { Channel, currentLabels, IdentifiedResource, invoke, Resource, ridOrNull } from './core.js';

/** The kind of a plain item description: explicit, or read from what it holds. */
function kindOf(description) {
  if (description.kind) return description.kind;
  if ('item' in description) return 'Predefined';
  if ('items' in description) return 'Submenu';
  if ('checked' in description) return 'Check';
  if ('icon' in description) return 'Icon';
  return 'MenuItem';
}

let nextPageId = 1;

/**
 * The wire form of `items`: resource ids of items already made, descriptions of new ones. The
 * actions of descriptions go into `actions` by item id (an id is made up where none is given).
 */
function itemsArgument(items, actions) {
  return items.map((item) => (item instanceof Resource ? item.rid : describe(item, kindOf(item), actions)));
}

function describe(options, kind, actions) {
  const { action, items, icon, ...rest } = options;
  const out = { ...rest, kind };
  if (action && actions) {
    out.id ??= `page-item-${nextPageId++}`;
    actions.set(out.id, action);
  }
  if (items !== undefined) out.items = itemsArgument(items, actions);
  if (icon !== undefined) out.icon = ridOrNull(icon);
  return out;
}

async function make(kind, options = {}) {
  const actions = new Map();
  const { kind: _kind, ...description } = describe(options, kind, actions);
  const args = { kind, options: description };
  if (actions.size) args.handler = new Channel((id) => actions.get(id)?.(id));
  return itemFrom(await invoke('plugin:menu|new', args));
}

/** Wraps a reference {rid, kind, id} that the native side answered. */
function itemFrom(reference) {
  if (!reference) return null;
  const Kind = KINDS[reference.kind] ?? MenuItemBase;
  return new Kind(reference.rid, reference.id);
}

class MenuItemBase extends IdentifiedResource {
  /** The label, with "&" before the mnemonic letter. */
  text() {
    return invoke('plugin:menu|text', { rid: this.rid });
  }

  setText(text) {
    return invoke('plugin:menu|set_text', { rid: this.rid, text });
  }

  isEnabled() {
    return invoke('plugin:menu|is_enabled', { rid: this.rid });
  }

  setEnabled(enabled) {
    return invoke('plugin:menu|set_enabled', { rid: this.rid, enabled });
  }
}

/** Items that an accelerator can activate. */
class ActionItem extends MenuItemBase {
  /** "CmdOrCtrl+Shift+S" form; null removes it. */
  setAccelerator(accelerator) {
    return invoke('plugin:menu|set_accelerator', { rid: this.rid, accelerator: accelerator ?? null });
  }
}

export class MenuItem extends ActionItem {
  /** options: {id?, text, enabled?, accelerator?, action?(id)} */
  static new(options) {
    return make('MenuItem', options);
  }
}

export class CheckMenuItem extends ActionItem {
  /** options: {id?, text, enabled?, checked?, accelerator?, action?(id)}; activation flips the mark. */
  static new(options) {
    return make('Check', options);
  }

  isChecked() {
    return invoke('plugin:menu|is_checked', { rid: this.rid });
  }

  setChecked(checked) {
    return invoke('plugin:menu|set_checked', { rid: this.rid, checked });
  }
}

export class IconMenuItem extends ActionItem {
  /** options: {id?, text, enabled?, accelerator?, icon?: Image, action?(id)} */
  static new(options) {
    return make('Icon', options);
  }

  /** An Image (or null to remove the icon). */
  setIcon(icon) {
    return invoke('plugin:menu|set_icon', { rid: this.rid, icon: ridOrNull(icon) });
  }
}

export class PredefinedMenuItem extends MenuItemBase {
  /**
   * options: {item, text?}; item is one of "copy", "cut", "paste", "select_all", "undo", "redo",
   * "separator", "close_window", "minimize", "maximize", "fullscreen", "quit", "about".
   */
  static new(options) {
    return make('Predefined', options);
  }
}

/** What menus and submenus share: their items. */
class ItemContainer extends MenuItemBase {
  /** Items: MenuItem objects already made, or descriptions such as {text, id} or {item: 'quit'}. */
  append(items) {
    return invoke('plugin:menu|append', { rid: this.rid, items: itemsArgument([items].flat()) });
  }

  prepend(items) {
    return invoke('plugin:menu|prepend', { rid: this.rid, items: itemsArgument([items].flat()) });
  }

  insert(items, position) {
    return invoke('plugin:menu|insert', { rid: this.rid, items: itemsArgument([items].flat()), position });
  }

  remove(item) {
    return invoke('plugin:menu|remove', { rid: this.rid, item: item.rid });
  }

  /** The item removed from that position, or null. */
  async removeAt(position) {
    return itemFrom(await invoke('plugin:menu|remove_at', { rid: this.rid, position }));
  }

  async items() {
    return (await invoke('plugin:menu|items', { rid: this.rid })).map(itemFrom);
  }

  /** The first item with this id, looked for in submenus too; null when there is none. */
  async get(id) {
    return itemFrom(await invoke('plugin:menu|get', { rid: this.rid, id }));
  }

  /** Opens the menu at {x, y} in the web view (logical pixels), or at the pointer. */
  popup(at, window) {
    return invoke('plugin:menu|popup', { rid: this.rid, window: window ?? currentLabels().window, at: at ?? null });
  }
}

export class Submenu extends ItemContainer {
  /** options: {id?, text, enabled?, items?, action?(id)} */
  static new(options) {
    return make('Submenu', options);
  }
}

export class Menu extends ItemContainer {
  /** options: {id?, items?}: submenus and items, each a made item or a description. */
  static new(options = {}) {
    return make('Menu', options);
  }

  /** A menu bar with File, Edit, View, Window and Help menus of predefined items. */
  static async default() {
    return itemFrom(await invoke('plugin:menu|create_default', {}));
  }

  /** Shows the menu as the window's menu bar; resolves with the menu it replaced, or null. */
  async setAsWindowMenu(window) {
    return itemFrom(
      await invoke('plugin:menu|set_as_window_menu', { rid: this.rid, window: window ?? currentLabels().window })
    );
  }

  /** On Linux and Windows the menu bar of every window. */
  setAsAppMenu() {
    return invoke('plugin:menu|set_as_app_menu', { rid: this.rid });
  }

  /** macOS only: resolves and does nothing elsewhere. */
  setAsHelpMenuForNSApp() {
    return invoke('plugin:menu|set_as_help_menu_for_nsapp', { rid: this.rid });
  }

  /** macOS only: resolves and does nothing elsewhere. */
  setAsWindowsMenuForNSApp() {
    return invoke('plugin:menu|set_as_windows_menu_for_nsapp', { rid: this.rid });
  }
}

const KINDS = {
  Menu,
  Submenu,
  MenuItem,
  Check: CheckMenuItem,
  Icon: IconMenuItem,
  Predefined: PredefinedMenuItem,
};
