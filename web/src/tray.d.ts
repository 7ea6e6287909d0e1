import { IdentifiedResource } from './core.js';
import { Image } from './image.js';
import { Menu } from './menu.js';

/** The payload of BuiltinEvent.TrayIconEvent, also given to a tray icon's `action`. */
export interface TrayIconEvent {
  /** The icon's id. */
  id: string;
  kind: 'click' | 'double_click';
  button: 'left' | 'middle' | 'right';
  /** On the screen, as the tray reports it. */
  position: { x: number; y: number };
}

export interface TrayIconOptions {
  /** Carried by tray events; made up by the program when absent. */
  id?: string;
  icon?: Image | number | null;
  menu?: Menu | number | null;
  tooltip?: string;
  title?: string;
  /** Whether a left click opens the menu instead of being sent as a click; true when absent. */
  menuOnLeftClick?: boolean;
  action?: (event: TrayIconEvent) => void;
}

export declare class TrayIcon extends IdentifiedResource {
  static new(options?: TrayIconOptions): Promise<TrayIcon>;
  static getById(id: string): Promise<TrayIcon | null>;
  static removeById(id: string): Promise<void>;
  setIcon(icon: Image | number | null): Promise<void>;
  setMenu(menu: Menu | number | null): Promise<void>;
  setTooltip(tooltip: string | null): Promise<void>;
  setTitle(title: string | null): Promise<void>;
  setVisible(visible: boolean): Promise<void>;
  setShowMenuOnLeftClick(onLeft: boolean): Promise<void>;
  /** macOS only: resolves and does nothing elsewhere. */
  setIconAsTemplate(asTemplate: boolean): Promise<void>;
  /** Resolves and does nothing on Linux. */
  setTempDirPath(path: string | null): Promise<void>;
}
