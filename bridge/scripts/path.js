Object.defineProperty(window.__KOVEL_INTERNALS__.plugins, 'path', {
  value: Object.freeze({ sep: __KOVEL_VALUE_PATH_SEP__, delimiter: __KOVEL_VALUE_PATH_DELIMITER__ }),
});
