// Refusals the page gives before sending a byte: the server would refuse these files too, but
// only after they had crossed the network.

import { formatBytes } from './format.js';

/// The store keeps a file as "<10-digit seconds>_<name>", and a file system holds at most 255
/// bytes in one name.
const STORED_PREFIX_BYTES = 11;
const FILE_SYSTEM_NAME_BYTES = 255;
const MAX_NAME_BYTES = FILE_SYSTEM_NAME_BYTES - STORED_PREFIX_BYTES;

/** Why `file` cannot be sent at all, or '' when it can: an empty file, one over the server's
 *  per-file limit (`limitBytes`: -1 for none, null when unknown), a name too long to store. The
 *  too-large words are the server's own for that refusal. */
export function refusalBeforeSending(file, limitBytes) {
    if (file.size === 0) return `${file.name} is empty; there is nothing to upload.`;
    if (limitBytes !== null && limitBytes !== -1 && file.size > limitBytes) {
        return `File ${file.name} is too large. Server max upload: ${formatBytes(limitBytes)}`;
    }
    return nameRefusal(file.name);
}

/** Why a name cannot be stored, or '' when it can. */
function nameRefusal(name) {
    const bytes = new TextEncoder().encode(name).length;
    if (bytes <= MAX_NAME_BYTES) return '';
    return `Name too long: at most ${MAX_NAME_BYTES} bytes (UTF-8) are allowed; this one has ${bytes}.`;
}

/** The server's own words for a file larger than the room left, or '' when it fits or the room
 *  is not known (null). */
export function roomRefusal(file, availableBytes) {
    if (availableBytes === null || file.size <= availableBytes) return '';
    return `Storage is full. File ${file.name} cannot be uploaded.`;
}
