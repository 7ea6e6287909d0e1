// The sample application: each card uses one native ability of the desktop client through the page-side
// library, which a real application would bundle; here it is served as plain modules under /web/.
import { isKovel } from '/web/core.js';
import { BuiltinEvent, emit, listen } from '/web/event.js';
import { getCurrentWindow } from '/web/window.js';
import * as app from '/web/app.js';
import * as os from '/web/os.js';
import * as autostart from '/web/autostart.js';
import * as windowState from '/web/window-state.js';
import * as updater from '/web/updater.js';
import * as notification from '/web/notification.js';
import { CheckMenuItem, Menu } from '/web/menu.js';
import { TrayIcon } from '/web/tray.js';

// ?autodemo=1: the page runs its own tour (ping, notification, update check and download) and reports
// each step to the demo server, so that a headless run can tell when the window is worth a screenshot.
const AUTODEMO = new URLSearchParams(location.search).has('autodemo');
const LOG_LIMIT = 200;
const TRAY_ID = 'demo';
// Repeats of one window event within this many milliseconds share a log line (resizing sends dozens).
const BURST_MS = 1500;

const $ = (id) => document.getElementById(id);

function errorText(error) {
  if (typeof error === 'string') return error;
  return (error && error.message) || String(error);
}

function clock(date = new Date()) {
  return [date.getHours(), date.getMinutes(), date.getSeconds()].map((n) => String(n).padStart(2, '0')).join(':');
}

function megabytes(bytes) {
  return bytes === null ? '?' : `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

function setStatus(element, text, kind = '') {
  element.textContent = text;
  element.className = `status ${kind}`.trim();
}

async function report(stage, message) {
  if (!AUTODEMO) return;
  try {
    await fetch('/demo/report', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ stage, message }),
    });
  } catch {
    // Only the headless run listens; the page works the same without it.
  }
}

// --- Facts ---------------------------------------------------------------------------------------------

const factsLoaded = [];

/** Adds a row whose value comes from `read`; returns a function that reads and shows it again. */
function fact(list, label, read, format = String) {
  const term = document.createElement('dt');
  term.textContent = label;
  const value = document.createElement('dd');
  value.textContent = '…';
  value.className = 'pending';
  list.append(term, value);
  const refresh = async () => {
    try {
      value.textContent = format(await read());
      value.className = '';
    } catch (error) {
      value.textContent = errorText(error);
      value.className = 'error';
    }
  };
  factsLoaded.push(refresh());
  return refresh;
}

const size = ({ width, height }) => `${width} × ${height}`;
const lineEnding = (eol) => (eol === '\r\n' ? 'CR LF (\\r\\n)' : eol === '\n' ? 'LF (\\n)' : JSON.stringify(eol));
const monitor = (m) => (m ? `${m.name ?? 'unnamed'} · ${size(m.size)} @ ${m.scaleFactor}×` : 'none');

// Outside the desktop client there is no window to ask, so this is set once the page knows it is inside.
let appWindow = null;
const liveFacts = {};

function showFacts() {
  const system = $('os-facts');
  // The OS facts come with the page (the client injects them), so they need no round trip...
  fact(system, 'Platform', async () => os.platform());
  fact(system, 'Type', async () => os.type());
  fact(system, 'Family', async () => os.family());
  fact(system, 'Version', async () => os.version());
  fact(system, 'Architecture', async () => os.arch());
  fact(system, 'Executables', async () => os.exeExtension(), (ext) => (ext ? `.${ext}` : 'no extension'));
  fact(system, 'Line ending', async () => os.eol(), lineEnding);
  // ...the rest are commands answered by the native side.
  fact(system, 'Locale', () => os.locale(), (tag) => tag ?? 'not set');

  const program = $('app-facts');
  fact(program, 'Name', () => app.getName());
  fact(program, 'Version', () => app.getVersion());
  fact(program, 'Identifier', () => app.getIdentifier());
  fact(program, 'Shell', () => app.getShellVersion());
  fact(program, 'Window', async () => appWindow.label, (label) => `"${label}"`);
  fact(program, 'Title', () => appWindow.title());
  liveFacts.size = fact(program, 'Content size', () => appWindow.innerSize(), size);
  liveFacts.scale = fact(program, 'Scale factor', () => appWindow.scaleFactor());
  liveFacts.theme = fact(program, 'Theme', () => appWindow.theme());
  liveFacts.monitor = fact(program, 'Monitor', () => appWindow.currentMonitor(), monitor);
}

async function showHeader() {
  const [name, version, shell] = await Promise.all([app.getName(), app.getVersion(), app.getShellVersion()]);
  $('subtitle').textContent = `Hosted by ${name} ${version} (shell ${shell}) from ${location.host}`;
  $('host').textContent = 'Inside the desktop client';
  $('host').classList.add('on');
}

/** The window icon, read from the native side as RGBA pixels. */
async function drawIcon() {
  const canvas = $('icon');
  const icon = await app.defaultWindowIcon();
  if (!icon) {
    canvas.hidden = true;
    return;
  }
  try {
    const [{ width, height }, rgba] = await Promise.all([icon.size(), icon.rgba()]);
    canvas.width = width;
    canvas.height = height;
    const pixels = new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.byteLength);
    canvas.getContext('2d').putImageData(new ImageData(pixels, width, height), 0, 0);
  } finally {
    await icon.close();
  }
}

// --- Events --------------------------------------------------------------------------------------------

const log = $('log');

function logEvent(name, detail, own = false) {
  const now = Date.now();
  const last = log.firstElementChild;
  if (!own && last && last.dataset.name === name && now - Number(last.dataset.at) < BURST_MS) {
    const count = Number(last.dataset.count) + 1;
    last.dataset.count = count;
    last.dataset.at = now;
    last.querySelector('.time').textContent = clock();
    last.querySelector('.detail').textContent = detail;
    last.querySelector('.count').textContent = ` ×${count}`;
    return;
  }
  const entry = document.createElement('li');
  entry.className = own ? 'own fresh' : 'fresh';
  entry.dataset.name = name;
  entry.dataset.at = now;
  entry.dataset.count = 1;
  const cells = ['time', 'name', 'detail'].map((kind) => {
    const cell = document.createElement('span');
    cell.className = kind;
    return cell;
  });
  cells[0].textContent = clock();
  cells[1].textContent = name;
  cells[1].title = name;
  cells[2].textContent = detail;
  const count = document.createElement('span');
  count.className = 'count';
  cells[2].append(count);
  entry.append(...cells);
  log.prepend(entry);
  while (log.children.length > LOG_LIMIT) log.lastElementChild.remove();
}

const paths = (payload) => {
  const names = (payload.paths ?? []).map((path) => path.split(/[\\/]/).pop());
  return `${names.length} item${names.length === 1 ? '' : 's'}: ${names.join(', ')}`;
};
const at = (position) => `at ${position.x}, ${position.y}`;

// How each built-in window event's payload reads in the log, and which facts it changes.
const WINDOW_EVENTS = [
  [BuiltinEvent.Resize, size, ['size']],
  [BuiltinEvent.Move, (p) => `x ${p.x}, y ${p.y}`, ['monitor']],
  [BuiltinEvent.Focus, () => 'gained the focus'],
  [BuiltinEvent.Blur, () => 'lost the focus'],
  [BuiltinEvent.ThemeChanged, (theme) => theme, ['theme']],
  [BuiltinEvent.ScaleChange, (p) => `scale ${p.scaleFactor}, ${size(p.size)}`, ['scale', 'size']],
  [BuiltinEvent.DragEnter, paths],
  [BuiltinEvent.DragOver, (p) => at(p.position)],
  [BuiltinEvent.DragDrop, paths],
  [BuiltinEvent.DragLeave, () => ''],
  // Listening for everyone's events (not the window's own) leaves the window free to close.
  [BuiltinEvent.CloseRequested, () => 'closing'],
  [BuiltinEvent.WindowCreated, (p) => `"${p.label}"`],
  [BuiltinEvent.WebviewCreated, (p) => `"${p.label}"`],
];

async function listenToWindow() {
  await Promise.all(
    WINDOW_EVENTS.map(([name, describe, facts = []]) =>
      listen(name, (event) => {
        logEvent(name, describe(event.payload ?? {}));
        for (const key of facts) liveFacts[key]();
      }),
    ),
  );
}

const PING = 'demo-ping';
const pingsInFlight = new Map();
let pingCount = 0;

async function setUpPing() {
  await listen(PING, (event) => {
    const { n } = event.payload;
    const sentAt = pingsInFlight.get(n);
    pingsInFlight.delete(n);
    const elapsed = sentAt === undefined ? '' : ` in ${(performance.now() - sentAt).toFixed(1)} ms`;
    logEvent(PING, `#${n} back${elapsed}`, true);
  });
  $('ping').addEventListener('click', () => {
    const n = ++pingCount;
    pingsInFlight.set(n, performance.now());
    emit(PING, { n }).catch((error) => logEvent(PING, `#${n} failed: ${errorText(error)}`, true));
  });
  $('clear-log').addEventListener('click', () => log.replaceChildren());
}

// --- Start at login ------------------------------------------------------------------------------------

const autostartBox = $('autostart');
const autostartStatus = $('autostart-status');

async function showAutostart() {
  const enabled = await autostart.isEnabled();
  autostartBox.checked = enabled;
  autostartStatus.textContent = enabled ? 'Starts when you log in' : 'Does not start at login';
}

function setUpAutostart() {
  autostartBox.addEventListener('change', async () => {
    autostartBox.disabled = true;
    try {
      await (autostartBox.checked ? autostart.enable() : autostart.disable());
      await showAutostart();
    } catch (error) {
      autostartStatus.textContent = errorText(error);
      await showAutostart().catch(() => {});
    } finally {
      autostartBox.disabled = false;
    }
  });
  return showAutostart()
    .then(() => {
      autostartBox.disabled = false;
    })
    .catch((error) => {
      autostartStatus.textContent = errorText(error);
    });
}

// --- Notifications -------------------------------------------------------------------------------------

const notifyButton = $('notify');
const notifyStatus = $('notify-status');

/** Resolves with whether the notification went out. */
async function sendNotification() {
  notifyButton.disabled = true;
  try {
    let granted = await notification.isPermissionGranted();
    if (!granted) granted = (await notification.requestPermission()) === 'granted';
    if (!granted) {
      notifyStatus.textContent = 'Notifications are not allowed';
      return false;
    }
    const time = clock();
    notification.sendNotification({ title: 'Hello from the sample application', body: `Sent at ${time}.` });
    notifyStatus.textContent = `Sent at ${time}`;
    return true;
  } catch (error) {
    notifyStatus.textContent = errorText(error);
    return false;
  } finally {
    notifyButton.disabled = false;
  }
}

// --- Window state --------------------------------------------------------------------------------------

function setUpWindowState() {
  const status = $('state-status');
  const { StateFlags } = windowState;
  $('save-state').addEventListener('click', async () => {
    try {
      await windowState.saveWindowState(StateFlags.ALL);
      setStatus(status, `Saved to ${await windowState.filename()} at ${clock()}`, 'ok');
    } catch (error) {
      setStatus(status, `Could not save: ${errorText(error)}`, 'error');
    }
  });
  $('restore-state').addEventListener('click', async () => {
    try {
      await windowState.restoreStateCurrent(StateFlags.ALL);
      setStatus(status, `Restored the last saved state at ${clock()}`, 'ok');
    } catch (error) {
      setStatus(status, `Could not restore: ${errorText(error)}`, 'error');
    }
  });
}

// --- Update --------------------------------------------------------------------------------------------

const checkButton = $('check');
const downloadButton = $('download');
const installButton = $('install');
const updateStatus = $('update-status');
const progress = $('progress');
let update = null;

function showProgress(received, total, verified) {
  const share = verified ? 1 : total ? Math.min(received / total, 1) : 0;
  $('progress-fill').style.width = `${(share * 100).toFixed(1)}%`;
  $('progress-text').textContent = verified
    ? `${megabytes(received)} · signature verified`
    : `${megabytes(received)} of ${megabytes(total)}`;
  progress.classList.toggle('done', verified);
}

/** Resolves with the offered update, or null. */
async function checkForUpdate() {
  checkButton.disabled = true;
  downloadButton.hidden = true;
  installButton.hidden = true;
  $('install-note').hidden = true;
  $('update-notes').hidden = true;
  progress.hidden = true;
  setStatus(updateStatus, 'Asking the update server…');
  try {
    if (update) {
      const previous = update;
      update = null;
      await previous.close();
    }
    update = await updater.check({ timeout: 15000 });
    if (!update) {
      setStatus(updateStatus, 'This is the newest version.', 'ok');
      return null;
    }
    setStatus(updateStatus, `Version ${update.version} is available; this is ${update.currentVersion}.`);
    const when = { dateStyle: 'medium', timeStyle: 'short' };
    const published = update.date ? `Published ${new Date(update.date).toLocaleString([], when)}. ` : '';
    if (published || update.body) {
      $('update-notes').textContent = published + (update.body ?? '');
      $('update-notes').hidden = false;
    }
    downloadButton.hidden = false;
    downloadButton.disabled = false;
    return update;
  } catch (error) {
    setStatus(updateStatus, `The update check failed: ${errorText(error)}`, 'error');
    return null;
  } finally {
    checkButton.disabled = false;
  }
}

/** Resolves with whether the installer arrived and its signature matched the program's key. */
async function downloadUpdate() {
  const offered = update;
  checkButton.disabled = true;
  downloadButton.disabled = true;
  progress.hidden = false;
  setStatus(updateStatus, `Downloading version ${offered.version}…`);
  let total = null;
  let received = 0;
  let verified = false;
  showProgress(received, total, verified);
  try {
    // The last progress messages may arrive after the download's answer, so every message redraws.
    await offered.download((event) => {
      if (event.event === 'Started') total = event.data.contentLength;
      if (event.event === 'Progress') received += event.data.chunkLength;
      showProgress(received, total, verified);
    });
    // The download answers only once the installer's signature matched the key built into the program.
    verified = true;
    showProgress(total ?? received, total, verified);
    setStatus(updateStatus, `Version ${offered.version} is downloaded and its signature is verified.`, 'ok');
    downloadButton.hidden = true;
    installButton.hidden = false;
    $('install-note').hidden = false;
    return true;
  } catch (error) {
    setStatus(updateStatus, `The download failed: ${errorText(error)}`, 'error');
    downloadButton.disabled = false;
    return false;
  } finally {
    checkButton.disabled = false;
  }
}

// Installing ends the program, so the button asks twice.
const INSTALL_CONFIRM_MS = 6000;
let installArmed = null;

function disarmInstall() {
  clearTimeout(installArmed);
  installArmed = null;
  installButton.textContent = 'Install…';
  installButton.classList.remove('armed');
}

function setUpUpdate() {
  checkButton.addEventListener('click', () => checkForUpdate());
  downloadButton.addEventListener('click', () => downloadUpdate());
  installButton.addEventListener('click', async () => {
    if (!installArmed) {
      installButton.textContent = 'Quit and install';
      installButton.classList.add('armed');
      installArmed = setTimeout(disarmInstall, INSTALL_CONFIRM_MS);
      return;
    }
    disarmInstall();
    installButton.disabled = true;
    setStatus(updateStatus, 'Starting the installer; Kovel Connect ends now.');
    try {
      await update.install(); // settles only when the installer could not be started
    } catch (error) {
      setStatus(updateStatus, `Could not install: ${errorText(error)}`, 'error');
    } finally {
      installButton.disabled = false;
    }
  });
}

// --- Start ---------------------------------------------------------------------------------------------

// The window menu: File with Quit, View with a check item that the page follows, Help with About.
async function setUpMenu() {
  const compact = await CheckMenuItem.new({
    id: 'compact',
    text: '&Compact cards',
    accelerator: 'CmdOrCtrl+Shift+C',
    action: async () => document.body.classList.toggle('compact', await compact.isChecked()),
  });
  const menu = await Menu.new({
    items: [
      { text: '&File', items: [{ item: 'quit' }] },
      { text: '&View', items: [compact] },
      { text: '&Help', items: [{ item: 'about', text: '&About the demo' }] },
    ],
  });
  await listen(BuiltinEvent.MenuEvent, (event) => logEvent('menu', event.payload));
  await menu.setAsWindowMenu();
}

// The tray icon: the program's own icon, with a menu that shows and hides the window. It appears where the
// desktop runs a tray (a StatusNotifierWatcher); elsewhere it waits for one. The icon belongs to the window,
// not to the document: after a reload the page takes the icon it made before and gives it this document's
// menu. Clicks are heard as page events, which reach whichever document the window shows.
async function setUpTray() {
  const menu = await Menu.new({
    items: [
      { id: 'tray-show', text: '&Show the window', action: () => appWindow.show() },
      { id: 'tray-hide', text: '&Hide the window', action: () => appWindow.hide() },
      { item: 'separator' },
      { item: 'quit' },
    ],
  });
  await listen(BuiltinEvent.TrayIconEvent, ({ payload }) => {
    if (payload.id !== TRAY_ID) return;
    logEvent('tray', payload);
    if (payload.kind === 'click' && payload.button === 'left') appWindow.show();
  });
  const kept = await TrayIcon.getById(TRAY_ID);
  if (kept) {
    await kept.setMenu(menu);
    return;
  }
  await TrayIcon.new({
    id: TRAY_ID,
    icon: await app.defaultWindowIcon(),
    menu,
    tooltip: 'Kovel Connect demo',
    menuOnLeftClick: false,
  });
}

async function autodemo() {
  const facts = `${os.platform()} ${os.version()} ${os.arch()}, ${await app.getName()} ${await app.getVersion()}`;
  await report('ready', `facts shown (${facts})`);
  $('ping').click();
  const sent = await sendNotification();
  await report('notification', sent ? 'sent' : notifyStatus.textContent);
  const verified = (await checkForUpdate()) !== null && (await downloadUpdate());
  await report(verified ? 'update' : 'update-failed', `${updateStatus.textContent} ${$('progress-text').textContent}`);
  // Where the demo server offers a Debian package (only where pkexec is missing), installing it shows why
  // it cannot be installed here; a ZIP's stand-in installer would end the program, so it is left alone.
  const kind = await (await fetch('/demo/update-kind')).text();
  if (verified && kind === 'debian') {
    try {
      await update.install();
      await report('install', 'the package was handed to the package tool');
    } catch (error) {
      setStatus(updateStatus, `Could not install: ${errorText(error)}`, 'error');
      await report('install-refused', errorText(error));
    }
  }
}

async function start() {
  if (!isKovel()) {
    $('outside').hidden = false;
    $('host').textContent = 'Ordinary browser';
    $('subtitle').textContent = `Served from ${location.host}`;
    for (const control of document.querySelectorAll('button, input')) control.disabled = true;
    await report('outside', 'the page runs without the desktop client');
    return;
  }
  appWindow = getCurrentWindow();
  showFacts();
  setUpWindowState();
  setUpUpdate();
  notifyButton.addEventListener('click', () => sendNotification());
  showHeader().catch((error) => {
    $('subtitle').textContent = errorText(error);
  });
  drawIcon().catch(() => {
    $('icon').hidden = true;
  });
  // A desktop without a notification area (or a platform whose tray is not written yet) keeps the rest.
  const trayMissing = (error) => logEvent('tray', `no tray icon: ${errorText(error)}`, true);
  await Promise.all([
    listenToWindow(), setUpPing(), setUpAutostart(), setUpMenu(), setUpTray().catch(trayMissing), ...factsLoaded,
  ]);
  logEvent('page', 'loaded', true);
  if (AUTODEMO) await autodemo();
}

start().catch((error) => report('failed', errorText(error)));
