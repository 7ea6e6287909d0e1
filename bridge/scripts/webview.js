// Ctrl+Shift+I opens the web inspector, where the build allows it.
function whenInteractive(callback) {
  if (document.readyState === 'loading') {
    document.addEventListener('readystatechange', () => whenInteractive(callback), { once: true });
  } else {
    callback();
  }
}
whenInteractive(() => {
  window.addEventListener('keydown', (e) => {
    if (e.ctrlKey && e.shiftKey && e.code === 'KeyI') {
      window.__KOVEL_INTERNALS__.invoke('plugin:webview|internal_toggle_devtools');
    }
  });
});
