import { IdentifiedResource } from './core.js';
import { Image } from './image.js';

/** "CmdOrCtrl+Shift+S": modifiers (Shift, Ctrl, CmdOrCtrl, Alt, Super/Cmd/Meta) and one key, joined by "+". */
export type Accelerator = string;

export type PredefinedItemName =
  | 'copy'
  | 'cut'
  | 'paste'
  | 'select_all'
  | 'undo'
  | 'redo'
  | 'separator'
  | 'close_window'
  | 'minimize'
  | 'maximize'
  | 'fullscreen'
  | 'quit'
  | 'about';

/** Called with the item's id when the user activates it. */
export type MenuAction = (id: string) => void;

export interface MenuItemOptions {
  /** Carried by activation events; made up by the program when absent. */
  id?: string;
  /** The label; "&" marks the mnemonic letter ("&File"), "&&" is a plain "&". */
  text?: string;
  enabled?: boolean;
  accelerator?: Accelerator;
  action?: MenuAction;
}
export interface CheckMenuItemOptions extends MenuItemOptions {
  checked?: boolean;
}
export interface IconMenuItemOptions extends MenuItemOptions {
  icon?: Image | number | null;
}
export interface PredefinedMenuItemOptions {
  item: PredefinedItemName;
  text?: string;
}
export interface SubmenuOptions {
  id?: string;
  text?: string;
  enabled?: boolean;
  items?: MenuItemLike[];
  action?: MenuAction;
}
export interface MenuOptions {
  id?: string;
  items?: MenuItemLike[];
}

/** An item already made, or a description of a new one (its kind read from what it holds, or given). */
export type MenuItemLike =
  | MenuItemBase
  | (MenuItemOptions & { kind?: 'MenuItem' })
  | (CheckMenuItemOptions & { kind?: 'Check' })
  | (IconMenuItemOptions & { kind?: 'Icon' })
  | (PredefinedMenuItemOptions & { kind?: 'Predefined' })
  | (SubmenuOptions & { kind?: 'Submenu' });

declare class MenuItemBase extends IdentifiedResource {
  text(): Promise<string>;
  setText(text: string): Promise<void>;
  isEnabled(): Promise<boolean>;
  setEnabled(enabled: boolean): Promise<void>;
}

declare class ActionItem extends MenuItemBase {
  setAccelerator(accelerator: Accelerator | null): Promise<void>;
}

export declare class MenuItem extends ActionItem {
  static new(options: MenuItemOptions): Promise<MenuItem>;
}
export declare class CheckMenuItem extends ActionItem {
  static new(options: CheckMenuItemOptions): Promise<CheckMenuItem>;
  isChecked(): Promise<boolean>;
  setChecked(checked: boolean): Promise<void>;
}
export declare class IconMenuItem extends ActionItem {
  static new(options: IconMenuItemOptions): Promise<IconMenuItem>;
  setIcon(icon: Image | number | null): Promise<void>;
}
export declare class PredefinedMenuItem extends MenuItemBase {
  static new(options: PredefinedMenuItemOptions): Promise<PredefinedMenuItem>;
}

declare class ItemContainer extends MenuItemBase {
  append(items: MenuItemLike | MenuItemLike[]): Promise<void>;
  prepend(items: MenuItemLike | MenuItemLike[]): Promise<void>;
  insert(items: MenuItemLike | MenuItemLike[], position: number): Promise<void>;
  remove(item: MenuItemBase): Promise<void>;
  removeAt(position: number): Promise<MenuItemBase | null>;
  items(): Promise<MenuItemBase[]>;
  get(id: string): Promise<MenuItemBase | null>;
  /** At {x, y} in the web view (logical pixels), or at the pointer. */
  popup(at?: { x: number; y: number } | null, window?: string): Promise<void>;
}

export declare class Submenu extends ItemContainer {
  static new(options: SubmenuOptions): Promise<Submenu>;
}

export declare class Menu extends ItemContainer {
  static new(options?: MenuOptions): Promise<Menu>;
  static default(): Promise<Menu>;
  /** Resolves with the menu it replaced, or null. */
  setAsWindowMenu(window?: string): Promise<Menu | null>;
  setAsAppMenu(): Promise<void>;
  /** macOS only; resolves and does nothing elsewhere. */
  setAsHelpMenuForNSApp(): Promise<void>;
  /** macOS only; resolves and does nothing elsewhere. */
  setAsWindowsMenuForNSApp(): Promise<void>;
}
