"""What the update tests share: the page that checks, downloads and installs an update and reports each
step, minisign signatures made with the build's test key, and the check of the download's events."""

import base64
import os
import subprocess

PAGE = r"""<!DOCTYPE html><html><body><script type="module">
import {check} from '/web/updater.js';
const report = (body) => fetch('/report', {method: 'POST', body: JSON.stringify(body)});
try {
  const update = await check();
  if (!update) {
    await report({kind: 'current'});
  } else {
    const events = [];
    // Channel messages make their own round trip, so the last ones may arrive after the answer.
    let finished;
    const allEvents = new Promise((resolve) => { finished = resolve; });
    await update.download((event) => { events.push(event); if (event.event === 'Finished') finished(); });
    await allEvents;
    await report({kind: 'downloaded', version: update.version, currentVersion: update.currentVersion, events});
    await update.install();
    await report({kind: 'installed'});
  }
} catch (error) {
  await report({kind: 'error', error: String(error)});
}
</script></body></html>"""


def sign(keys, workdir, name, data):
    """The manifest's signature of `data`: base64 of the .minisig file that minisign writes for it."""
    path = os.path.join(workdir, name)
    with open(path, "wb") as f:
        f.write(data)
    subprocess.run(["minisign", "-S", "-s", os.path.join(keys, "update.key"), "-m", path],
                   check=True, stdin=subprocess.DEVNULL, capture_output=True)
    with open(path + ".minisig", "rb") as f:
        return base64.b64encode(f.read()).decode()


def manifest(url, signature, version="1.0.5", platform="linux-x86_64"):
    return {"version": version, "notes": "Fixes", "platforms": {platform: {"url": url, "signature": signature}}}


def check_download_events(events, size):
    """Started with the length, Progress pieces that add up to it, then Finished."""
    assert events[0] == {"event": "Started", "data": {"contentLength": size}}, events[0]
    assert events[-1] == {"event": "Finished"}, events[-1]
    progress = events[1:-1]
    assert progress and all(e["event"] == "Progress" for e in progress), events
    assert sum(e["data"]["chunkLength"] for e in progress) == size, events
