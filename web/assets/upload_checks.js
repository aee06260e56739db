// Refusals the page gives before sending a byte: the server would refuse these files too, but
// only after they had crossed the network.

/// The store keeps a file as "<10-digit seconds>_<name>", and a file system holds at most 255
/// bytes in one name.
const STORED_PREFIX_BYTES = 11;
const FILE_SYSTEM_NAME_BYTES = 255;
export const MAX_NAME_BYTES = FILE_SYSTEM_NAME_BYTES - STORED_PREFIX_BYTES;

/** Why a name cannot be stored, or '' when it can. */
export function nameRefusal(name) {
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
