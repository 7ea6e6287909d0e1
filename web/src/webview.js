// The shell's web-view commands. Each window holds one web view that carries the window's label.
import { currentLabels, invoke } from './core.js';

/** A web view, addressed by its label. */
export class AppWebview {
  constructor(label, windowLabel = label) {
    this.label = label;
    this.windowLabel = windowLabel;
  }

  /** Position inside its window, physical pixels. */
  position() {
    return invoke('plugin:webview|webview_position', { label: this.windowLabel });
  }
  size() {
    return invoke('plugin:webview|webview_size', { label: this.windowLabel });
  }
  /** Opens or closes the web inspector, where the build allows it. */
  toggleDevtools() {
    return invoke('plugin:webview|internal_toggle_devtools', { label: this.windowLabel });
  }
}

/** The web view that this page runs in. */
export function getCurrentWebview() {
  const labels = currentLabels();
  return new AppWebview(labels.webview, labels.window);
}

/** Every web view of the application. */
export async function getAllWebviews() {
  const views = await invoke('plugin:webview|get_all_webviews');
  return views.map(({ label, windowLabel }) => new AppWebview(label, windowLabel));
}
