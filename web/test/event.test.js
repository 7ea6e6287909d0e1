import { test } from 'node:test';
import assert from 'node:assert/strict';
import { installBridge, NativeError } from '../test-support/fake-native.js';
import { BuiltinEvent, emit, emitTo, EventTarget, getCurrentWindow, listen, once } from '../index.js';

const native = installBridge();

test('listen registers a handler that receives emissions until unlisten removes it at once', async () => {
  native.reset();
  const seen = [];
  const unlisten = await listen('job-done', (e) => seen.push(e));
  const [{ args }] = native.sent();
  assert.deepEqual(Object.keys(args), ['event', 'target', 'handler']);
  assert.equal(args.event, 'job-done');
  assert.deepEqual(args.target, { kind: 'Any' });
  assert.equal(typeof window[`_${args.handler}`], 'function');

  native.emit('job-done', { n: 1 });
  assert.equal(seen.length, 1);
  assert.deepEqual(seen[0].payload, { n: 1 });
  assert.equal(seen[0].event, 'job-done');
  const eventId = seen[0].id;

  const stopping = unlisten();
  // The fake native side leaves the page entry in place: only the library's own removal stops this.
  window.__internal_unstable_listeners_function_id__({ event: 'job-done', payload: { n: 2 } }, [eventId]);
  await stopping;
  assert.equal(seen.length, 1);
  assert.equal(window[`_${args.handler}`], undefined);
  assert.deepEqual(native.sent().at(-1), { cmd: 'plugin:event|unlisten', args: { event: 'job-done', eventId } });
});

test('once delivers the first emission only and unlistens by itself', async () => {
  native.reset();
  const seen = [];
  await once(BuiltinEvent.CloseRequested, (e) => seen.push(e), { target: 'main' });
  native.emit(BuiltinEvent.CloseRequested, 'first');
  native.emit(BuiltinEvent.CloseRequested, 'second');
  assert.deepEqual(seen.map((e) => e.payload), ['first']);
  const [listenCall, unlistenCall] = native.sent();
  assert.deepEqual(listenCall.args.target, { kind: 'AnyLabel', label: 'main' });
  assert.deepEqual(unlistenCall, {
    cmd: 'plugin:event|unlisten',
    args: { event: 'kovel://close-requested', eventId: seen[0].id },
  });
  assert.equal(window[`_${listenCall.args.handler}`], undefined);
});

test('a refused listen leaves no page callback behind', async () => {
  native.reset();
  const refusal = 'Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`';
  native.answer('plugin:event|listen', new NativeError(refusal));
  await assert.rejects(listen('bad name', () => {}), (e) => e === refusal);
  const [{ args }] = native.sent();
  assert.equal(window[`_${args.handler}`], undefined);
});

test('emit, emitTo and window listeners send the targets and names the native side expects', async (t) => {
  const cases = [
    {
      name: 'emit',
      run: () => emit('sync', { a: 1 }),
      cmd: 'plugin:event|emit',
      args: { event: 'sync', payload: { a: 1 } },
    },
    { name: 'emit without payload', run: () => emit('ping'), cmd: 'plugin:event|emit', args: { event: 'ping' } },
    {
      name: 'emitTo a label',
      run: () => emitTo('main', 'sync', 3),
      cmd: 'plugin:event|emit_to',
      args: { target: { kind: 'AnyLabel', label: 'main' }, event: 'sync', payload: 3 },
    },
    {
      name: 'emitTo a target',
      run: () => emitTo(EventTarget.webviewWindow('main'), 'sync', null),
      cmd: 'plugin:event|emit_to',
      args: { target: { kind: 'WebviewWindow', label: 'main' }, event: 'sync', payload: null },
    },
    {
      name: 'emitTo the app',
      run: () => emitTo(EventTarget.app(), 'x'),
      cmd: 'plugin:event|emit_to',
      args: { target: { kind: 'App' }, event: 'x', payload: null },
    },
    {
      name: 'window listen',
      run: () => getCurrentWindow().listen(BuiltinEvent.Resize, () => {}),
      cmd: 'plugin:event|listen',
      args: { event: 'kovel://resize', target: { kind: 'Window', label: 'main' } },
    },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      native.reset();
      await c.run();
      const [{ cmd, args }] = native.sent();
      assert.equal(cmd, c.cmd);
      const { handler, ...rest } = args;
      assert.deepEqual(rest, c.args);
    });
  }
});
