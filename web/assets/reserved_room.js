// Room that uploads still arriving hold against the quota, and how the person at the machine
// that shares the files gets it back from uploads that were started and never finished.

const UPLOADS = '/api/uploads';

/** True when the page was opened at one of this machine's own loopback names: only there may
 *  it discard every unfinished upload (the server checks where the request comes from too). */
export function openedOnThisMachine(hostname = location.hostname) {
    const host = hostname.toLowerCase().replace(/\.$/, '');
    return host === 'localhost' || host === '[::1]' || host === '::1' ||
        /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(host);
}

/** The bytes a new upload may take: what the store has left, less what uploads still arriving
 *  hold (the server refuses past it). */
export function roomForNewUploads(figures) {
    const available = Number(figures.available) || 0;
    const reserved = Number(figures.reserved) || 0;
    return Math.max(0, available - reserved);
}

/** Ends every unfinished upload on the server; answers how many there were. */
export async function discardUnfinishedUploads() {
    const response = await fetch(UPLOADS, {
        method: 'DELETE', headers: { 'Tus-Resumable': '1.0.0' }, cache: 'no-store',
    });
    const answer = await response.json().catch(() => null);
    if (!response.ok || answer?.success !== true) {
        throw new Error(answer?.error || `The server answered ${response.status}.`);
    }
    return Number(answer.discarded) || 0;
}
