(function () {
  // Filled in by the native side: the invoke key, the bridge scheme's base URL, the OS name and the
  // channel-fetch command.
  const invokeKey = __KOVEL_VALUE_INVOKE_KEY__;
  const ipcBaseUrl = __KOVEL_VALUE_IPC_BASE__;
  const osName = __KOVEL_VALUE_OS_NAME__;
  const fetchChannelDataCommand = __KOVEL_VALUE_CHANNEL_FETCH__;
  let useCustomProtocol = true;

  function encodePayload(payload) {
    if (payload instanceof ArrayBuffer || ArrayBuffer.isView(payload) || Array.isArray(payload)) {
      return { contentType: 'application/octet-stream', data: payload };
    }
    const data = JSON.stringify(payload, (_key, value) => {
      if (value instanceof Map) return Object.fromEntries(value.entries());
      if (value instanceof Uint8Array) return Array.from(value);
      if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
      if (value !== null && typeof value === 'object') {
        if ('__KOVEL_TO_IPC_KEY__' in value) return value['__KOVEL_TO_IPC_KEY__']();
        if ('__KOVEL_CHANNEL_MARKER__' in value && typeof value.id === 'number') return `__CHANNEL__:${value.id}`;
      }
      return value;
    });
    return { contentType: 'application/json', data };
  }

  function deliver(callbackId, data) {
    const callback = window[`_${callbackId}`];
    if (callback) {
      callback(data);
    } else {
      console.warn(`[KOVEL] Couldn't find callback id ${callbackId}. This happens when the page is reloaded while a native operation is still running.`);
    }
  }

  function headersObject(headers) {
    if (!headers) return {};
    if (headers instanceof Headers || headers instanceof Map) return Object.fromEntries(headers.entries());
    if (Array.isArray(headers)) return Object.fromEntries(headers);
    return headers;
  }

  function sendOverChannel(message) {
    const { cmd, callback, error, payload, options } = message;
    const { data } = encodePayload({
      cmd,
      callback,
      error,
      options: { ...(options || {}), headers: headersObject(options && options.headers), customProtocolIpcBlocked: !useCustomProtocol },
      payload,
      __KOVEL_INVOKE_KEY__: invokeKey,
    });
    window.ipc.postMessage(data);
  }

  async function sendOverScheme(message) {
    const { cmd, callback, error, payload, options } = message;
    const { contentType, data } = encodePayload(payload);
    let response;
    try {
      response = await fetch(`${ipcBaseUrl}/${encodeURIComponent(cmd)}`, {
        method: 'POST',
        body: data,
        headers: {
          'Content-Type': contentType,
          'Kovel-Callback': String(callback),
          'Kovel-Error': String(error),
          'Kovel-Invoke-Key': invokeKey,
          ...headersObject(options && options.headers),
        },
      });
    } catch (e) {
      console.warn('IPC custom protocol failed, falling back to the message channel', e);
      useCustomProtocol = false;
      sendOverChannel(message);
      return;
    }
    const callbackId = response.headers.get('Kovel-Response') === 'ok' ? callback : error;
    let body;
    switch ((response.headers.get('content-type') || '').split(',')[0]) {
      case 'application/json':
        body = await response.json();
        break;
      case 'text/plain':
        body = await response.text();
        break;
      default:
        body = await response.arrayBuffer();
    }
    deliver(callbackId, body);
  }

  Object.defineProperty(window.__KOVEL_INTERNALS__, 'postMessage', {
    value: (message) => (useCustomProtocol ? sendOverScheme(message) : sendOverChannel(message)),
  });
  Object.defineProperty(window.__KOVEL_INTERNALS__, 'osName', { value: osName });
  Object.defineProperty(window.__KOVEL_INTERNALS__, 'fetchChannelDataCommand', { value: fetchChannelDataCommand });
})();
