(function () {
  const internals = window.__KOVEL_INTERNALS__;

  function deepFreeze(object) {
    for (const value of Object.values(object)) {
      if (value && typeof value === 'object') deepFreeze(value);
    }
    return Object.freeze(object);
  }

  Object.defineProperty(internals, '__KOVEL_PATTERN__', { value: deepFreeze({ pattern: 'brownfield' }) });
  Object.defineProperty(internals, 'ipc', { value: Object.freeze((message) => internals.postMessage(message)) });

  function uid() {
    return window.crypto.getRandomValues(new Uint32Array(1))[0];
  }

  Object.defineProperty(internals, 'convertFileSrc', {
    value: (filePath, protocol = 'asset') => {
      const path = encodeURIComponent(filePath);
      return internals.osName === 'windows' ? `http://${protocol}.localhost/${path}` : `${protocol}://localhost/${path}`;
    },
  });

  Object.defineProperty(internals, 'transformCallback', {
    value: (callback, once) => {
      const identifier = uid();
      const property = `_${identifier}`;
      Object.defineProperty(window, property, {
        value: (result) => {
          if (once) Reflect.deleteProperty(window, property);
          return callback && callback(result);
        },
        writable: false,
        configurable: true,
      });
      return identifier;
    },
  });

  const queue = [];
  let polling = false;
  function runQueueWhenReady() {
    if ('ipc' in internals) {
      for (const send of queue.splice(0)) send();
    } else {
      setTimeout(runQueueWhenReady, 50);
    }
  }

  Object.defineProperty(internals, 'invoke', {
    value: (cmd, payload = {}, options) =>
      new Promise((resolve, reject) => {
        const callback = internals.transformCallback((result) => {
          resolve(result);
          Reflect.deleteProperty(window, `_${error}`);
        }, true);
        const error = internals.transformCallback((e) => {
          reject(e);
          Reflect.deleteProperty(window, `_${callback}`);
        }, true);
        const send = () => internals.ipc({ cmd, callback, error, payload, options });
        if ('ipc' in internals) {
          send();
        } else {
          queue.push(send);
          if (!polling) {
            polling = true;
            runQueueWhenReady();
          }
        }
      }),
  });

  Object.defineProperty(window, '__internal_unstable_listeners_function_id__', {
    value: (event, ids) => {
      const listeners = (window.__internal_unstable_listeners_object_id__ || {})[event.event] || {};
      for (const id of ids) {
        const listener = listeners[id];
        if (listener && listener.handler) {
          event.id = id;
          listener.handler(event);
        }
      }
    },
  });
})();
