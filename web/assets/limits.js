// What the server allows, shown in the page's header: the largest file it takes, and how long
// files stay before they are deleted by themselves.

import * as api from './api.js';
import { $ } from './dom.js';

/** Shows the largest file the server takes; answers it in bytes (-1 for no limit), or null
 *  when the server did not say. */
export async function showUploadLimit() {
    try {
        const limit = await api.uploadLimit();
        $('uploadLimit').textContent = String(limit.formatted);
        return limit.bytes;
    } catch {
        $('uploadLimit').textContent = '—';
        return null;
    }
}

/** Seconds that an expiry label ("1 hour", "24 hours", "30 minutes", "3 seconds") stands for;
 *  0 for "disabled". The server writes the label into the page and gives the time nowhere else. */
function parseExpiryLabel(label) {
    const match = /^(\d+) (hour|hours|minutes|seconds)$/.exec(label.trim());
    if (!match) return 0;
    const factor = { hour: 3600, hours: 3600, minutes: 60, seconds: 1 }[match[2]];
    return Number(match[1]) * factor;
}

/** Words the expiry pill as the server filled it in; answers the expiry in seconds (0: none). */
export function showExpiry() {
    const label = $('expiryLabel').textContent.trim();
    const pill = $('expiryPill');
    if (label.includes('{{')) {
        pill.hidden = true; // The template was not filled in by the server.
        return 0;
    }
    if (label === 'disabled') {
        pill.querySelector('span').textContent = 'Automatic deletion:';
        pill.title = 'Files stay until someone deletes them';
    }
    return parseExpiryLabel(label);
}
