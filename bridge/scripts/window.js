// Elements with the drag-region attribute move the window; a double click maximises or restores it.
document.addEventListener('mousedown', (e) => {
  if (!e.target.hasAttribute || !e.target.hasAttribute('data-kovel-drag-region')) return;
  if (e.button !== 0 || (e.detail !== 1 && e.detail !== 2)) return;
  e.preventDefault();
  e.stopImmediatePropagation();
  const command = e.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging';
  window.__KOVEL_INTERNALS__.invoke('plugin:window|' + command);
});
