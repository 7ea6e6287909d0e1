// The menu wrappers against the command and argument names of the native `menu` service.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installBridge } from '../test-support/fake-native.js';
import { CheckMenuItem, IconMenuItem, Image, Menu, MenuItem, PredefinedMenuItem, Submenu } from '../index.js';

const native = installBridge();

const ref = (rid, kind, id) => ({ rid, kind, id });
const shape = (item) => item && [item.constructor.name, item.rid, item.id];
const menu = new Menu(1, 'm');

// {name, run, cmd, args, answer?, result?}: `run` sends exactly one call `cmd` with `args`.
const cases = [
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
];

test('menu wrappers send the native command and argument names', async (t) => {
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
