// How one file travels to the server. A file from RESUMABLE_MIN_BYTES up goes through the
// resumable protocol (tus-js-client): it survives a dropped connection, a reload and a restarted
// browser. A smaller one goes in one form request, where the resumable protocol takes two
// (create, then send): a small file sent again whole after a break loses little.

import * as api from './api.js';
import { formatBytes } from './format.js';

const RESUMABLE_MIN_BYTES = 1024 * 1024;
// After each try that moved bytes, the waits start again from the first.
const RETRY_DELAYS_MS = [0, 1000, 3000, 5000, 10000, 20000];

export const CANCELLED = { status: 'error', message: 'Cancelled', retry: false };

/**
 * Sends the file of `item` (an UploadItem), showing its progress there; `item.transfer` aborts
 * it meanwhile. Resolves to how it ended: { status: 'done' or 'error', message, retry: whether
 * another try may mend it }; never rejects.
 */
export function sendFile(item) {
    return item.file.size >= RESUMABLE_MIN_BYTES ? sendResumable(item) : sendForm(item);
}

function stored(message) {
    return { status: 'done', message, retry: false };
}

function failed(message) {
    return { status: 'error', message, retry: true };
}

/** A failure in the server's words stands as it is; the page's own account says what failed. */
function failureMessage(error) {
    if (error.fromServer) return error.message;
    return `Upload failed: ${error.message.charAt(0).toLowerCase()}${error.message.slice(1)}`;
}

async function sendForm(item) {
    const transfer = new AbortController();
    item.transfer = transfer;
    try {
        const { stored: record, notes } = await api.sendFileForm(item.file, item.folder, {
            onProgress: (sent, total) => item.showSent(sent, total),
            signal: transfer.signal,
        });
        const size = record.size !== undefined ? ` · ${formatBytes(Number(record.size))}` : '';
        const remarks = notes.length > 0 ? ` (${notes.join(' ')})` : '';
        return stored(`Uploaded${size}${remarks}`);
    } catch (error) {
        return transfer.signal.aborted ? CANCELLED : failed(failureMessage(error));
    }
}

// Worth another try: no answer at all (a dropped connection, a stopped server), a server
// error, an offset that moved on, or an upload still held by a connection that broke.
function isPassingTrouble(error) {
    if (!error.originalRequest) return false;
    const status = error.originalResponse?.getStatus() ?? 0;
    return status === 0 || status >= 500 || status === 409 || status === 423;
}

function resumableFailure(item, error) {
    if (!error.originalRequest) return `Upload failed: ${item.file.name} could not be read.`;
    return failureMessage(api.resumableError(error.originalResponse));
}

function sendResumable(item) {
    return new Promise((resolve) => {
        const resume = () => upload.start();
        const settle = (result) => {
            window.removeEventListener('online', resume);
            resolve(result);
        };
        const upload = new tus.Upload(item.file, {
            endpoint: api.RESUMABLE_UPLOADS,
            metadata: { filename: item.file.name, folder: item.folder },
            // The same file chosen for another folder is another upload.
            fingerprint: (file) => Promise.resolve(['caravell', item.folder, file.name, file.type,
                file.size, file.lastModified].join('/')),
            // One PATCH for the whole file: after a break the server tells how far it got.
            chunkSize: Infinity,
            retryDelays: RETRY_DELAYS_MS,
            storeFingerprintForResuming: true,
            removeFingerprintOnSuccess: true,
            onShouldRetry: (error) => {
                const retry = isPassingTrouble(error);
                if (retry) item.showReconnecting();
                return retry;
            },
            onProgress: (sent, total) => item.showSent(sent, total),
            onSuccess: () => settle(stored(`Uploaded · ${formatBytes(item.file.size)}`)),
            onError: (error) => {
                // Offline, the tries are used up quickly; wait for the network instead of failing.
                if (isPassingTrouble(error) && !navigator.onLine) {
                    item.showReconnecting();
                    window.addEventListener('online', resume, { once: true });
                    return;
                }
                settle(failed(resumableFailure(item, error)));
            },
        });
        item.transfer = {
            abort: () => {
                upload.abort(true).catch(() => {}); // Ends the upload on the server too, if it can.
                settle(CANCELLED);
            },
        };
        // A file chosen again after a reload or a browser restart goes on from the server's offset.
        upload.findPreviousUploads().then((previous) => {
            if (item.cancelled) return;
            if (previous.length > 0) upload.resumeFromPreviousUpload(previous[previous.length - 1]);
            upload.start();
        });
    });
}
