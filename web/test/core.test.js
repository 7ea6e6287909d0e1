import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installBridge, NativeError } from '../test-support/fake-native.js';
import { Channel, invoke, isKovel, Resource, transformCallback, unregisterCallback } from '../index.js';

const native = installBridge();

function callbackIds(call) {
  return [call.headers['Kovel-Callback'], call.headers['Kovel-Error']].map((id) => `_${id}`);
}

test('invoke registers two callbacks for the call and removes both once it is answered', async (t) => {
  native.reset();
  const cases = [
    { name: 'success', answer: { ok: [1, 'two'] }, settle: (p) => p, expect: { ok: [1, 'two'] } },
    {
      name: 'error',
      answer: new NativeError('Command plugin:x|y not allowed by ACL'),
      settle: (p) => p.catch((e) => ({ rejected: e })),
      expect: { rejected: 'Command plugin:x|y not allowed by ACL' },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      let release;
      native.answer('plugin:x|y', () => new Promise((resolve) => (release = () => resolve(c.answer))));
      const pending = invoke('plugin:x|y', { a: 1 }, { headers: { 'X-Extra': 'v' } });
      const call = native.calls.at(-1);
      assert.deepEqual(call.args, { a: 1 });
      assert.equal(call.headers['X-Extra'], 'v');
      const ids = callbackIds(call);
      assert.notEqual(ids[0], ids[1]);
      for (const id of ids) assert.equal(typeof window[id], 'function', `${id} registered while pending`);
      release();
      assert.deepEqual(await c.settle(pending), c.expect);
      for (const id of ids) assert.equal(window[id], undefined, `${id} removed after the answer`);
    });
  }
});

test('invoke sends an empty object when a command has no arguments', async () => {
  native.reset();
  await invoke('plugin:x|none');
  assert.deepEqual(native.calls[0].args, {});
});

test('transformCallback keeps a callback until it is unregistered, or drops it after one call with once', () => {
  const seen = [];
  const kept = transformCallback((v) => seen.push(['kept', v]));
  const single = transformCallback((v) => seen.push(['single', v]), true);
  window[`_${kept}`](1);
  window[`_${kept}`](2);
  window[`_${single}`](3);
  assert.equal(window[`_${single}`], undefined);
  unregisterCallback(kept);
  assert.equal(window[`_${kept}`], undefined);
  assert.deepEqual(seen, [['kept', 1], ['kept', 2], ['single', 3]]);
});

test('a channel travels as its wire name and delivers out-of-order messages in index order', async () => {
  native.reset();
  const received = [];
  const channel = new Channel();
  channel.onmessage = (m) => received.push(m);
  await invoke('plugin:x|stream', { onEvent: channel, nested: [channel] });
  const { onEvent, nested } = native.calls[0].args;
  assert.equal(onEvent, `__CHANNEL__:${channel.id}`);
  assert.deepEqual(nested, [onEvent]);

  await native.sendOnChannel(onEvent, 2, { n: 'c' });
  await native.sendOnChannel(onEvent, 3, { n: 'd' });
  assert.deepEqual(received, [], 'nothing before message 0');
  await native.sendOnChannel(onEvent, 0, { n: 'a' });
  assert.deepEqual(received, [{ n: 'a' }]);
  await native.sendOnChannel(onEvent, 1, { n: 'b' });
  assert.deepEqual(received, [{ n: 'a' }, { n: 'b' }, { n: 'c' }, { n: 'd' }]);
});

test('an unregistered channel no longer has a page callback', () => {
  const channel = new Channel();
  channel.unregister();
  assert.equal(window[`_${channel.id}`], undefined);
});

test('a resource closes through the resources service', async () => {
  native.reset();
  await new Resource(42).close();
  assert.deepEqual(native.sent(), [{ cmd: 'plugin:resources|close', args: { rid: 42 } }]);
});

test('isKovel reads the presence flag', () => {
  assert.equal(isKovel(), true);
});
