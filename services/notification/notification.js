// Replaces the page's Notification with one that asks the desktop to show it.
const windowsFlag = true;
let permission = 'default';

async function isPermissionGranted() {
  if (permission !== 'default' || windowsFlag) {
    return permission === 'granted';
  }
  return window.__KOVEL_INTERNALS__.invoke('plugin:notification|is_permission_granted');
}

function setPermission(value) {
  permission = value === 'prompt' || value === 'prompt-with-rationale' ? 'default' : value;
}

function requestPermission() {
  return window.__KOVEL_INTERNALS__.invoke('plugin:notification|request_permission').then((answer) => {
    setPermission(answer);
    return answer;
  });
}

function sendNotification(options) {
  if (typeof options === 'object') {
    Object.freeze(options);
  }
  return window.__KOVEL_INTERNALS__.invoke('plugin:notification|notify', { options });
}

isPermissionGranted().then((granted) => {
  if (granted === null) {
    setPermission('default');
  } else {
    setPermission(granted ? 'granted' : 'denied');
  }
});

window.Notification = function (title, options) {
  const opts = options || {};
  sendNotification(Object.assign(opts, { title }));
};
window.Notification.requestPermission = requestPermission;
Object.defineProperty(window.Notification, 'permission', {
  enumerable: true,
  get: () => permission,
  set: () => {
    throw new Error('Readonly property');
  },
});
