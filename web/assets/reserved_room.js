// Room that uploads still arriving hold against the quota, and who may get it back from
// uploads that were started and never finished.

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
