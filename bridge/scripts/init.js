Object.defineProperty(window, 'isKovel', { value: true, writable: false, configurable: false });
if (!window.__KOVEL_INTERNALS__) {
  Object.defineProperty(window, '__KOVEL_INTERNALS__', {
    value: { plugins: {} },
    writable: false,
    configurable: false,
  });
}
