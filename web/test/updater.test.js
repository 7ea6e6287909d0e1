import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installBridge, NativeError } from '../test-support/fake-native.js';
import { updater } from '../index.js';

const native = installBridge();

const metadata = {
  rid: 7,
  currentVersion: '1.0.4',
  version: '1.0.5',
  date: '2024-05-01T10:00:00Z',
  body: 'Fixes',
  rawJson: { version: 'v1.0.5', url: 'https://x/y' },
};

async function foundUpdate() {
  native.reset();
  native.answer('plugin:updater|check', metadata);
  const update = await updater.check();
  native.reset();
  return update;
}

test('check sends its options in the native forms and wraps the metadata', async (t) => {
  const cases = [
    { name: 'no options', options: undefined, args: {} },
    {
      name: 'header object',
      options: { headers: { Authorization: 'Bearer t' }, timeout: 30000 },
      args: { headers: [['Authorization', 'Bearer t']], timeout: 30000 },
    },
    {
      name: 'Headers',
      options: { headers: new Headers([['x-a', '1']]), proxy: 'http://proxy:8080', target: 'custom' },
      args: { headers: [['x-a', '1']], proxy: 'http://proxy:8080', target: 'custom' },
    },
    {
      name: 'pairs',
      options: { headers: [['A', '1'], ['A', '2']] },
      args: { headers: [['A', '1'], ['A', '2']] },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      native.reset();
      assert.equal(await updater.check(c.options), null);
      assert.deepEqual(native.sent(), [{ cmd: 'plugin:updater|check', args: c.args }]);
    });
  }
  native.answer('plugin:updater|check', metadata);
  const update = await updater.check();
  assert.ok(update instanceof updater.Update);
  const { rid, currentVersion, version, date, body, rawJson } = update;
  assert.deepEqual({ rid, currentVersion, version, date, body, rawJson }, metadata);
});

test('download reports progress in order, ends its channel on Finished; install uses its bytes', async () => {
  const update = await foundUpdate();
  let channel;
  native.answer('plugin:updater|download', async (args) => {
    channel = args.onEvent;
    await native.sendOnChannel(channel, 1, { event: 'Progress', data: { chunkLength: 10 } });
    await native.sendOnChannel(channel, 0, { event: 'Started', data: { contentLength: 10 } });
    await native.sendOnChannel(channel, 2, { event: 'Finished' });
    return 8;
  });
  const events = [];
  await update.download((e) => events.push(e.event), { headers: { 'X-Token': 't' }, timeout: 1000 });
  assert.deepEqual(events, ['Started', 'Progress', 'Finished']);
  assert.equal(window[`_${channel.split(':')[1]}`], undefined, 'channel callback removed after Finished');

  await update.install();
  await update.close();
  assert.deepEqual(native.sent(), [
    { cmd: 'plugin:updater|download', args: { rid: 7, headers: [['X-Token', 't']], timeout: 1000, onEvent: channel } },
    { cmd: 'plugin:updater|install', args: { updateRid: 7, bytesRid: 8 } },
    { cmd: 'plugin:resources|close', args: { rid: 8 } },
    { cmd: 'plugin:resources|close', args: { rid: 7 } },
  ]);
});

test('a second download releases the installer of the first', async () => {
  const update = await foundUpdate();
  let next = 20;
  native.answer('plugin:updater|download', () => next++);
  await update.download();
  await update.download();
  await update.install();
  assert.deepEqual(
    native.sent().filter((c) => c.cmd !== 'plugin:updater|download'),
    [
      { cmd: 'plugin:resources|close', args: { rid: 20 } },
      { cmd: 'plugin:updater|install', args: { updateRid: 7, bytesRid: 21 } },
    ],
  );
});

test('install refuses before a successful download, and a failed download frees its channel', async () => {
  const update = await foundUpdate();
  await assert.rejects(update.install(), /must be downloaded/);
  native.answer('plugin:updater|download', new NativeError('InvalidSignature'));
  await assert.rejects(update.download(), (e) => e === 'InvalidSignature');
  const [{ args }] = native.sent();
  assert.equal(window[`_${args.onEvent.split(':')[1]}`], undefined);
  await assert.rejects(update.install(), /must be downloaded/);
  assert.equal(native.sent().length, 1, 'only the download was sent');
});

test('downloadAndInstall sends the update and a channel, and keeps no installer', async () => {
  const update = await foundUpdate();
  await update.downloadAndInstall(undefined, { timeout: 5 });
  await update.close();
  const [first, second] = native.sent();
  assert.equal(first.cmd, 'plugin:updater|download_and_install');
  assert.deepEqual(Object.keys(first.args).sort(), ['onEvent', 'rid', 'timeout']);
  assert.match(first.args.onEvent, /^__CHANNEL__:\d+$/);
  assert.deepEqual(second, { cmd: 'plugin:resources|close', args: { rid: 7 } });
});
