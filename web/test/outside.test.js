// A page opened in an ordinary browser: no injected scripts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { invoke, isKovel, os } from '../index.js';

test('outside the client the library says so instead of failing obscurely', async () => {
  assert.equal(isKovel(), false);
  await assert.rejects(invoke('plugin:app|name'), /bridge is not available/);
  assert.throws(() => os.platform(), /OS information is not available/);
});
