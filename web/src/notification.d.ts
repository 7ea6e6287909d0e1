export interface Options {
  title?: string;
  body?: string;
  id?: number;
  channelId?: string;
  largeBody?: string;
  summary?: string;
  actionTypeId?: string;
  group?: string;
  groupSummary?: boolean;
  sound?: string;
  inboxLines?: string[];
  icon?: string;
  largeIcon?: string;
  iconColor?: string;
  attachments?: unknown[];
  extra?: Record<string, unknown>;
  ongoing?: boolean;
  autoCancel?: boolean;
  silent?: boolean;
}

export type Permission = 'granted' | 'denied' | 'default';

export declare function isPermissionGranted(): Promise<boolean>;
export declare function requestPermission(): Promise<Permission>;
/** Shows a notification; without a title the program's name is used. */
export declare function sendNotification(options: Options | string): void;
