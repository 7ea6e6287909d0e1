// Each wrapper against the command and argument names that the native services read.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installBridge, OS_FACTS } from '../test-support/fake-native.js';
import {
  app,
  autostart,
  AppWebview,
  AppWindow,
  getAllWebviews,
  getAllWindows,
  getCurrentWebview,
  getCurrentWindow,
  Image,
  notification,
  os,
  path,
  process,
  UserAttentionType,
  windowState,
} from '../index.js';

const native = installBridge();

const windowQueries = {
  title: 'title',
  theme: 'theme',
  scaleFactor: 'scale_factor',
  innerPosition: 'inner_position',
  outerPosition: 'outer_position',
  innerSize: 'inner_size',
  outerSize: 'outer_size',
  isFullscreen: 'is_fullscreen',
  isMinimized: 'is_minimized',
  isMaximized: 'is_maximized',
  isFocused: 'is_focused',
  isDecorated: 'is_decorated',
  isResizable: 'is_resizable',
  isMaximizable: 'is_maximizable',
  isMinimizable: 'is_minimizable',
  isClosable: 'is_closable',
  isVisible: 'is_visible',
  isEnabled: 'is_enabled',
  isAlwaysOnTop: 'is_always_on_top',
  currentMonitor: 'current_monitor',
  primaryMonitor: 'primary_monitor',
  availableMonitors: 'available_monitors',
  cursorPosition: 'cursor_position',
  show: 'show',
  hide: 'hide',
  minimize: 'minimize',
  toggleMaximize: 'internal_toggle_maximize',
};

// A window wrapper: its call on window "other" and the command and arguments beyond the label.
const windowCases = [
  ...Object.entries(windowQueries).map(([method, command]) => [method, (w) => w[method](), command, {}]),
  ['monitorFromPoint', (w) => w.monitorFromPoint(10, -5), 'monitor_from_point', { x: 10, y: -5 }],
  [
    'requestUserAttention',
    (w) => w.requestUserAttention(UserAttentionType.Informational),
    'request_user_attention',
    { value: 2 },
  ],
  ['requestUserAttention withdrawn', (w) => w.requestUserAttention(null), 'request_user_attention', { value: null }],
  ['setOverlayIcon', (w) => w.setOverlayIcon(new Image(9)), 'set_overlay_icon', { icon: 9 }],
  ['setOverlayIcon cleared', (w) => w.setOverlayIcon(), 'set_overlay_icon', { icon: null }],
];

const bytes = (...values) => new Uint8Array(values);
const ridOf = async (resource) => (await resource).rid;
const { BaseDirectory } = path;
const { StateFlags } = windowState;

// {name, run, cmd, args, answer?, result?}: `run` must send exactly one call `cmd` with `args`
// and, given `answer`, resolve with `result`.
const cases = [
  ...windowCases.map(([name, run, command, args]) => ({
    name: `window ${name}`,
    run: () => run(new AppWindow('other')),
    cmd: `plugin:window|${command}`,
    args: { label: 'other', ...args },
  })),
  {
    name: 'getAllWindows',
    run: async () => (await getAllWindows()).map((w) => w.label),
    cmd: 'plugin:window|get_all_windows',
    args: {},
    answer: ['main', 'b'],
    result: ['main', 'b'],
  },
  {
    name: 'current window',
    run: () => getCurrentWindow().title(),
    cmd: 'plugin:window|title',
    args: { label: 'main' },
  },
  {
    name: 'webview position',
    run: () => getCurrentWebview().position(),
    cmd: 'plugin:webview|webview_position',
    args: { label: 'main' },
  },
  {
    name: 'webview size',
    run: () => new AppWebview('view', 'win').size(),
    cmd: 'plugin:webview|webview_size',
    args: { label: 'win' },
  },
  {
    name: 'webview toggleDevtools',
    run: () => getCurrentWebview().toggleDevtools(),
    cmd: 'plugin:webview|internal_toggle_devtools',
    args: { label: 'main' },
  },
  {
    name: 'getAllWebviews',
    run: async () => (await getAllWebviews()).map((v) => [v.label, v.windowLabel]),
    cmd: 'plugin:webview|get_all_webviews',
    args: {},
    answer: [{ label: 'main', windowLabel: 'main' }],
    result: [['main', 'main']],
  },

  {
    name: 'image new',
    run: () => ridOf(Image.new(bytes(1, 2, 3, 255), 1, 1)),
    cmd: 'plugin:image|new',
    args: { rgba: [1, 2, 3, 255], width: 1, height: 1 },
    answer: 4,
    result: 4,
  },
  {
    name: 'image fromBytes',
    run: () => ridOf(Image.fromBytes(bytes(137, 80).buffer)),
    cmd: 'plugin:image|from_bytes',
    args: { bytes: [137, 80] },
    answer: 5,
    result: 5,
  },
  {
    name: 'image fromPath',
    run: () => ridOf(Image.fromPath('/x/icon.png')),
    cmd: 'plugin:image|from_path',
    args: { path: '/x/icon.png' },
    answer: 6,
    result: 6,
  },
  {
    name: 'image rgba',
    run: () => new Image(3).rgba(),
    cmd: 'plugin:image|rgba',
    args: { rid: 3 },
    answer: bytes(9, 8, 7, 6),
    result: bytes(9, 8, 7, 6),
  },
  { name: 'image size', run: () => new Image(3).size(), cmd: 'plugin:image|size', args: { rid: 3 } },

  {
    name: 'path resolveDirectory',
    run: () => path.resolveDirectory(BaseDirectory.AppData, 'logs'),
    cmd: 'plugin:path|resolve_directory',
    args: { directory: 14, path: 'logs' },
  },
  {
    name: 'path resolveDirectory alone',
    run: () => path.resolveDirectory(BaseDirectory.Temp),
    cmd: 'plugin:path|resolve_directory',
    args: { directory: 12 },
  },
  {
    name: 'path resolve',
    run: () => path.resolve('a', '../b'),
    cmd: 'plugin:path|resolve',
    args: { paths: ['a', '../b'] },
  },
  { name: 'path join', run: () => path.join('a', 'b'), cmd: 'plugin:path|join', args: { paths: ['a', 'b'] } },
  { name: 'path normalize', run: () => path.normalize('a//b'), cmd: 'plugin:path|normalize', args: { path: 'a//b' } },
  { name: 'path dirname', run: () => path.dirname('/a/b'), cmd: 'plugin:path|dirname', args: { path: '/a/b' } },
  { name: 'path extname', run: () => path.extname('a.txt'), cmd: 'plugin:path|extname', args: { path: 'a.txt' } },
  {
    name: 'path basename',
    run: () => path.basename('/a/b.txt', '.txt'),
    cmd: 'plugin:path|basename',
    args: { path: '/a/b.txt', ext: '.txt' },
  },
  { name: 'path isAbsolute', run: () => path.isAbsolute('/a'), cmd: 'plugin:path|is_absolute', args: { path: '/a' } },

  { name: 'app getName', run: () => app.getName(), cmd: 'plugin:app|name', args: {} },
  { name: 'app getVersion', run: () => app.getVersion(), cmd: 'plugin:app|version', args: {} },
  { name: 'app getIdentifier', run: () => app.getIdentifier(), cmd: 'plugin:app|identifier', args: {} },
  { name: 'app getShellVersion', run: () => app.getShellVersion(), cmd: 'plugin:app|shell_version', args: {} },
  {
    name: 'app defaultWindowIcon',
    run: () => ridOf(app.defaultWindowIcon()),
    cmd: 'plugin:app|default_window_icon',
    args: {},
    answer: 12,
    result: 12,
  },
  {
    name: 'app defaultWindowIcon absent',
    run: () => app.defaultWindowIcon(),
    cmd: 'plugin:app|default_window_icon',
    args: {},
    answer: null,
    result: null,
  },

  { name: 'os locale', run: () => os.locale(), cmd: 'plugin:os|locale', args: {}, answer: 'de-CH', result: 'de-CH' },
  { name: 'os hostname', run: () => os.hostname(), cmd: 'plugin:os|hostname', args: {} },
  { name: 'process exit', run: () => process.exit(3), cmd: 'plugin:process|exit', args: { code: 3 } },
  { name: 'process exit default', run: () => process.exit(), cmd: 'plugin:process|exit', args: { code: 0 } },
  { name: 'process relaunch', run: () => process.relaunch(), cmd: 'plugin:process|restart', args: {} },

  { name: 'autostart enable', run: () => autostart.enable(), cmd: 'plugin:autostart|enable', args: {} },
  { name: 'autostart disable', run: () => autostart.disable(), cmd: 'plugin:autostart|disable', args: {} },
  {
    name: 'autostart isEnabled',
    run: () => autostart.isEnabled(),
    cmd: 'plugin:autostart|is_enabled',
    args: {},
    answer: true,
    result: true,
  },

  {
    name: 'windowState save',
    run: () => windowState.saveWindowState(),
    cmd: 'plugin:window-state|save_window_state',
    args: { flags: 63 },
  },
  {
    name: 'windowState save some',
    run: () => windowState.saveWindowState(StateFlags.SIZE | StateFlags.FULLSCREEN),
    cmd: 'plugin:window-state|save_window_state',
    args: { flags: 33 },
  },
  {
    name: 'windowState restore',
    run: () => windowState.restoreState('other', StateFlags.POSITION),
    cmd: 'plugin:window-state|restore_state',
    args: { label: 'other', flags: 2 },
  },
  {
    name: 'windowState restoreCurrent',
    run: () => windowState.restoreStateCurrent(),
    cmd: 'plugin:window-state|restore_state',
    args: { label: 'main', flags: 63 },
  },
  {
    name: 'windowState filename',
    run: () => windowState.filename(),
    cmd: 'plugin:window-state|filename',
    args: {},
  },

  {
    name: 'notification title',
    run: () => notification.sendNotification('Hi'),
    cmd: 'plugin:notification|notify',
    args: { options: { title: 'Hi' } },
  },
  {
    name: 'notification options',
    run: () => notification.sendNotification({ title: 'T', body: 'B', silent: true }),
    cmd: 'plugin:notification|notify',
    args: { options: { title: 'T', body: 'B', silent: true } },
  },
  {
    name: 'notification without title',
    run: () => notification.sendNotification({ body: 'x' }),
    cmd: 'plugin:notification|notify',
    args: { options: { body: 'x' } },
  },
];

test('wrappers send the native command and argument names', async (t) => {
  for (const c of cases) {
    await t.test(c.name, async () => {
      native.reset();
      if ('answer' in c) native.answer(c.cmd, c.answer);
      const result = await c.run();
      assert.deepEqual(native.sent(), [{ cmd: c.cmd, args: c.args }]);
      if ('result' in c) assert.deepEqual(result, c.result);
    });
  }
});

test('the fixed OS facts come from the OS information global', () => {
  native.reset();
  const readers = {
    eol: os.eol,
    os_type: os.type,
    platform: os.platform,
    family: os.family,
    version: os.version,
    arch: os.arch,
    exe_extension: os.exeExtension,
  };
  for (const [member, read] of Object.entries(readers)) assert.equal(read(), OS_FACTS[member], member);
  assert.deepEqual(native.sent(), []);
});

test('path separators come from the injected path facts', () => {
  assert.deepEqual([path.sep(), path.delimiter()], ['/', ':']);
});

test('notification permission follows the page Notification object', async () => {
  native.reset();
  native.answer('plugin:notification|request_permission', 'granted');
  assert.equal(await notification.isPermissionGranted(), false, 'denied until asked');
  assert.equal(await notification.requestPermission(), 'granted');
  assert.equal(await notification.isPermissionGranted(), true);
  assert.deepEqual(native.sent(), [{ cmd: 'plugin:notification|request_permission', args: {} }]);
});

test('sendNotification leaves the caller options unfrozen and untouched', () => {
  const options = { body: 'x' };
  notification.sendNotification(options);
  assert.deepEqual(options, { body: 'x' });
  assert.equal(Object.isFrozen(options), false);
});
