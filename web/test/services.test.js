// Each wrapper against the command and argument names that the native services read.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installBridge, OS_FACTS } from '../test-support/fake-native.js';
import {
  app,
  autostart,
  AppWebview,
  AppWindow,
  CheckMenuItem,
  getAllWebviews,
  getAllWindows,
  getCurrentWebview,
  getCurrentWindow,
  IconMenuItem,
  Image,
  Menu,
  MenuItem,
  notification,
  os,
  path,
  PredefinedMenuItem,
  process,
  Submenu,
  TrayIcon,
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
const ref = (rid, kind, id) => ({ rid, kind, id });
const shape = (item) => item && [item.constructor.name, item.rid, item.id];
const menu = new Menu(1, 'm');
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

  {
    name: 'MenuItem.new',
    run: async () => shape(await MenuItem.new({ text: '&Open', accelerator: 'CmdOrCtrl+O', enabled: false })),
    cmd: 'plugin:menu|new',
    args: { kind: 'MenuItem', options: { text: '&Open', accelerator: 'CmdOrCtrl+O', enabled: false } },
    answer: ref(3, 'MenuItem', 'menu-item-1'),
    result: ['MenuItem', 3, 'menu-item-1'],
  },
  {
    name: 'Menu.new with made items and descriptions of every kind',
    run: async () =>
      shape(
        await Menu.new({
          id: 'bar',
          items: [
            new MenuItem(4, 'a'),
            { text: '&File', items: [{ id: 'x', text: 'X' }, { item: 'quit' }] },
            { text: 'Dark', checked: true },
            { text: 'Pic', icon: new Image(9) },
            { kind: 'MenuItem', text: 'Plain' },
          ],
        })
      ),
    cmd: 'plugin:menu|new',
    args: {
      kind: 'Menu',
      options: {
        id: 'bar',
        items: [
          4,
          {
            kind: 'Submenu',
            text: '&File',
            items: [
              { kind: 'MenuItem', id: 'x', text: 'X' },
              { kind: 'Predefined', item: 'quit' },
            ],
          },
          { kind: 'Check', text: 'Dark', checked: true },
          { kind: 'Icon', text: 'Pic', icon: 9 },
          { kind: 'MenuItem', text: 'Plain' },
        ],
      },
    },
    answer: ref(5, 'Menu', 'bar'),
    result: ['Menu', 5, 'bar'],
  },
  {
    name: 'CheckMenuItem.new',
    run: async () => shape(await CheckMenuItem.new({ id: 'c', text: 'C', checked: true })),
    cmd: 'plugin:menu|new',
    args: { kind: 'Check', options: { id: 'c', text: 'C', checked: true } },
    answer: ref(6, 'Check', 'c'),
    result: ['CheckMenuItem', 6, 'c'],
  },
  {
    name: 'IconMenuItem.new',
    run: async () => shape(await IconMenuItem.new({ text: 'I', icon: new Image(2) })),
    cmd: 'plugin:menu|new',
    args: { kind: 'Icon', options: { text: 'I', icon: 2 } },
    answer: ref(7, 'Icon', 'i'),
    result: ['IconMenuItem', 7, 'i'],
  },
  {
    name: 'PredefinedMenuItem.new',
    run: async () => shape(await PredefinedMenuItem.new({ item: 'copy' })),
    cmd: 'plugin:menu|new',
    args: { kind: 'Predefined', options: { item: 'copy' } },
    answer: ref(8, 'Predefined', 'p'),
    result: ['PredefinedMenuItem', 8, 'p'],
  },
  {
    name: 'Submenu.new',
    run: async () => shape(await Submenu.new({ text: '&Help', items: [new MenuItem(4, 'a')] })),
    cmd: 'plugin:menu|new',
    args: { kind: 'Submenu', options: { text: '&Help', items: [4] } },
    answer: ref(9, 'Submenu', 's'),
    result: ['Submenu', 9, 's'],
  },
  {
    name: 'Menu.default',
    run: async () => shape(await Menu.default()),
    cmd: 'plugin:menu|create_default',
    args: {},
    answer: ref(10, 'Menu', 'menu-item-9'),
    result: ['Menu', 10, 'menu-item-9'],
  },
  {
    name: 'append one',
    run: () => menu.append(new MenuItem(4, 'a')),
    cmd: 'plugin:menu|append',
    args: { rid: 1, items: [4] },
  },
  {
    name: 'prepend several',
    run: () => menu.prepend([new MenuItem(4, 'a'), { item: 'separator' }]),
    cmd: 'plugin:menu|prepend',
    args: { rid: 1, items: [4, { kind: 'Predefined', item: 'separator' }] },
  },
  {
    name: 'insert',
    run: () => menu.insert({ text: 'New' }, 2),
    cmd: 'plugin:menu|insert',
    args: { rid: 1, items: [{ kind: 'MenuItem', text: 'New' }], position: 2 },
  },
  { name: 'remove', run: () => menu.remove(new MenuItem(4, 'a')), cmd: 'plugin:menu|remove', args: { rid: 1, item: 4 } },
  {
    name: 'removeAt',
    run: async () => shape(await menu.removeAt(0)),
    cmd: 'plugin:menu|remove_at',
    args: { rid: 1, position: 0 },
    answer: ref(4, 'Check', 'a'),
    result: ['CheckMenuItem', 4, 'a'],
  },
  {
    name: 'removeAt past the end',
    run: () => menu.removeAt(9),
    cmd: 'plugin:menu|remove_at',
    args: { rid: 1, position: 9 },
    answer: null,
    result: null,
  },
  {
    name: 'items',
    run: async () => (await menu.items()).map(shape),
    cmd: 'plugin:menu|items',
    args: { rid: 1 },
    answer: [ref(2, 'Submenu', 's'), ref(3, 'Icon', 'i')],
    result: [
      ['Submenu', 2, 's'],
      ['IconMenuItem', 3, 'i'],
    ],
  },
  {
    name: 'get',
    run: async () => shape(await menu.get('s')),
    cmd: 'plugin:menu|get',
    args: { rid: 1, id: 's' },
    answer: ref(2, 'Submenu', 's'),
    result: ['Submenu', 2, 's'],
  },
  {
    name: 'popup at a point',
    run: () => menu.popup({ x: 3, y: 4 }),
    cmd: 'plugin:menu|popup',
    args: { rid: 1, window: 'main', at: { x: 3, y: 4 } },
  },
  {
    name: 'popup at the pointer of another window',
    run: () => menu.popup(null, 'other'),
    cmd: 'plugin:menu|popup',
    args: { rid: 1, window: 'other', at: null },
  },
  {
    name: 'setAsWindowMenu',
    run: async () => shape(await menu.setAsWindowMenu()),
    cmd: 'plugin:menu|set_as_window_menu',
    args: { rid: 1, window: 'main' },
    answer: ref(7, 'Menu', 'old'),
    result: ['Menu', 7, 'old'],
  },
  { name: 'setAsAppMenu', run: () => menu.setAsAppMenu(), cmd: 'plugin:menu|set_as_app_menu', args: { rid: 1 } },
  {
    name: 'setAsHelpMenuForNSApp',
    run: () => menu.setAsHelpMenuForNSApp(),
    cmd: 'plugin:menu|set_as_help_menu_for_nsapp',
    args: { rid: 1 },
  },
  {
    name: 'setAsWindowsMenuForNSApp',
    run: () => menu.setAsWindowsMenuForNSApp(),
    cmd: 'plugin:menu|set_as_windows_menu_for_nsapp',
    args: { rid: 1 },
  },
  { name: 'text', run: () => menu.text(), cmd: 'plugin:menu|text', args: { rid: 1 } },
  {
    name: 'setText',
    run: () => new MenuItem(4, 'a').setText('B'),
    cmd: 'plugin:menu|set_text',
    args: { rid: 4, text: 'B' },
  },
  { name: 'isEnabled', run: () => new MenuItem(4, 'a').isEnabled(), cmd: 'plugin:menu|is_enabled', args: { rid: 4 } },
  {
    name: 'setEnabled',
    run: () => new MenuItem(4, 'a').setEnabled(false),
    cmd: 'plugin:menu|set_enabled',
    args: { rid: 4, enabled: false },
  },
  {
    name: 'isChecked',
    run: () => new CheckMenuItem(4, 'a').isChecked(),
    cmd: 'plugin:menu|is_checked',
    args: { rid: 4 },
  },
  {
    name: 'setChecked',
    run: () => new CheckMenuItem(4, 'a').setChecked(true),
    cmd: 'plugin:menu|set_checked',
    args: { rid: 4, checked: true },
  },
  {
    name: 'setAccelerator',
    run: () => new MenuItem(4, 'a').setAccelerator('Alt+F4'),
    cmd: 'plugin:menu|set_accelerator',
    args: { rid: 4, accelerator: 'Alt+F4' },
  },
  {
    name: 'setAccelerator removed',
    run: () => new CheckMenuItem(4, 'a').setAccelerator(),
    cmd: 'plugin:menu|set_accelerator',
    args: { rid: 4, accelerator: null },
  },
  {
    name: 'setIcon',
    run: () => new IconMenuItem(4, 'a').setIcon(new Image(8)),
    cmd: 'plugin:menu|set_icon',
    args: { rid: 4, icon: 8 },
  },
  {
    name: 'setIcon removed',
    run: () => new IconMenuItem(4, 'a').setIcon(null),
    cmd: 'plugin:menu|set_icon',
    args: { rid: 4, icon: null },
  },
  {
    name: 'TrayIcon.new',
    run: async () =>
      shape(await TrayIcon.new({ id: 'mail', icon: new Image(8), menu, tooltip: 'Mail', menuOnLeftClick: false })),
    cmd: 'plugin:tray|new',
    args: { options: { id: 'mail', icon: 8, menu: 1, tooltip: 'Mail', menuOnLeftClick: false } },
    answer: { rid: 5, id: 'mail' },
    result: ['TrayIcon', 5, 'mail'],
  },
  {
    name: 'TrayIcon.new bare',
    run: async () => shape(await TrayIcon.new()),
    cmd: 'plugin:tray|new',
    args: { options: { icon: null, menu: null } },
    answer: { rid: 6, id: 'tray-1' },
    result: ['TrayIcon', 6, 'tray-1'],
  },
  {
    name: 'TrayIcon.getById',
    run: async () => shape(await TrayIcon.getById('mail')),
    cmd: 'plugin:tray|get_by_id',
    args: { id: 'mail' },
    answer: { rid: 5, id: 'mail' },
    result: ['TrayIcon', 5, 'mail'],
  },
  {
    name: 'TrayIcon.getById none',
    run: () => TrayIcon.getById('none'),
    cmd: 'plugin:tray|get_by_id',
    args: { id: 'none' },
    answer: null,
    result: null,
  },
  {
    name: 'TrayIcon.removeById',
    run: () => TrayIcon.removeById('mail'),
    cmd: 'plugin:tray|remove_by_id',
    args: { id: 'mail' },
  },
  ...[
    ['setIcon', (t) => t.setIcon(new Image(8)), 'set_icon', { icon: 8 }],
    ['setIcon removed', (t) => t.setIcon(null), 'set_icon', { icon: null }],
    ['setMenu', (t) => t.setMenu(menu), 'set_menu', { menu: 1 }],
    ['setMenu removed', (t) => t.setMenu(), 'set_menu', { menu: null }],
    ['setTooltip', (t) => t.setTooltip('Two new'), 'set_tooltip', { tooltip: 'Two new' }],
    ['setTooltip cleared', (t) => t.setTooltip(), 'set_tooltip', { tooltip: null }],
    ['setTitle', (t) => t.setTitle('Mail'), 'set_title', { title: 'Mail' }],
    ['setVisible', (t) => t.setVisible(false), 'set_visible', { visible: false }],
    ['setShowMenuOnLeftClick', (t) => t.setShowMenuOnLeftClick(false), 'set_show_menu_on_left_click', { onLeft: false }],
    ['setIconAsTemplate', (t) => t.setIconAsTemplate(true), 'set_icon_as_template', { asTemplate: true }],
    ['setTempDirPath', (t) => t.setTempDirPath('/tmp/icons'), 'set_temp_dir_path', { path: '/tmp/icons' }],
  ].map(([name, run, command, args]) => ({
    name: `TrayIcon ${name}`,
    run: () => run(new TrayIcon(5, 'mail')),
    cmd: `plugin:tray|${command}`,
    args: { rid: 5, ...args },
  })),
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

test('actions of an item and of items described with it hear their own activations', async () => {
  native.reset();
  let sent;
  native.answer('plugin:menu|new', (args) => {
    sent = args;
    return ref(1, 'Menu', 'bar');
  });
  const heard = [];
  await Menu.new({
    items: [
      { text: 'Quiet', id: 'quiet' },
      { text: 'Go', action: (id) => heard.push(['go', id]) },
      { text: '&File', items: [{ id: 'open', text: 'Open', action: (id) => heard.push(['open', id]) }] },
    ],
  });
  const go = sent.options.items[1].id;
  assert.match(go, /^page-item-\d+$/);
  assert.match(sent.handler, /^__CHANNEL__:\d+$/);
  await native.sendOnChannel(sent.handler, 0, 'open');
  await native.sendOnChannel(sent.handler, 1, 'quiet');
  await native.sendOnChannel(sent.handler, 2, go);
  assert.deepEqual(heard, [
    ['open', 'open'],
    ['go', go],
  ]);

  // Without any action no channel is made.
  native.reset();
  native.answer('plugin:menu|new', (args) => {
    sent = args;
    return ref(2, 'MenuItem', 'x');
  });
  await MenuItem.new({ text: 'x' });
  assert.equal('handler' in sent, false);
});

test("a tray icon's action hears its clicks", async () => {
  native.reset();
  let sent;
  native.answer('plugin:tray|new', (args) => {
    sent = args;
    return { rid: 7, id: 'mail' };
  });
  const heard = [];
  await TrayIcon.new({ id: 'mail', action: (event) => heard.push(event) });
  assert.match(sent.handler, /^__CHANNEL__:\d+$/);
  const click = { id: 'mail', kind: 'click', button: 'left', position: { x: 3, y: 4 } };
  await native.sendOnChannel(sent.handler, 0, click);
  assert.deepEqual(heard, [click]);
});
