// Every request of the sharing page to its server: the addresses below /api, and the reading of
// the answers. A failure is told in the server's own words when its answer carries them
// ({"error": "..."}); the page words it only when there are none: no answer at all, a bare
// status, an answer it cannot read.

import { isQrMatrix } from './qr.js';

const API = '/api';
/** Where resumable uploads are created (the tus protocol). */
export const RESUMABLE_UPLOADS = `${API}/uploads`;

const UNREACHABLE = 'Cannot reach the server. It may have been stopped.';
const NOT_UNDERSTOOD = 'The server sent an answer this page does not understand.';
const FILE_GONE = 'This file no longer exists.';

/** A request that failed; `fromServer` when the message is the server's own words. */
export class ServerError extends Error {
    constructor(message, { fromServer = false } = {}) {
        super(message);
        this.fromServer = fromServer;
    }
}

function query(params) {
    return Object.entries(params)
        .map(([key, value]) => `${encodeURIComponent(key)}=${encodeURIComponent(value)}`)
        .join('&');
}

function apiAddress(params) {
    return `${API}?${query(params)}`;
}

export function previewUrl(file, folder) {
    return apiAddress({ preview: file.name, folder });
}

export function downloadUrl(file, folder) {
    return apiAddress({ download: file.name, folder });
}

/** The zip of `folder`'s files; of the store root's own files for ''. */
export function folderZipUrl(folder) {
    return apiAddress(folder ? { action: 'zip', folder } : { action: 'zip' });
}

/** The server's words in an answer ({"error": "..."}), or '' when it carries none. */
function wordsOf(answer) {
    return typeof answer?.error === 'string' ? answer.error : '';
}

function refusal(words) {
    return new ServerError(words, { fromServer: true });
}

/** What an answer other than success stands for: its words, else its status. */
function answerError(status, body) {
    let words = '';
    try {
        words = wordsOf(JSON.parse(body));
    } catch {
        // Not JSON: the status is all there is.
    }
    return words ? refusal(words) : new ServerError(`The server answered ${status}.`);
}

async function send(url, options = {}) {
    try {
        return await fetch(url, { cache: 'no-store', ...options });
    } catch {
        throw new ServerError(UNREACHABLE);
    }
}

async function readJson(response) {
    let body;
    try {
        body = await response.text();
    } catch {
        throw new ServerError(UNREACHABLE); // The connection broke off in the middle.
    }
    if (!response.ok) throw answerError(response.status, body);
    try {
        return JSON.parse(body);
    } catch {
        throw new ServerError(NOT_UNDERSTOOD);
    }
}

function understood(valid, answer) {
    if (!valid) throw new ServerError(NOT_UNDERSTOOD);
    return answer;
}

/** The answer of a change when it says success; else the refusal in the server's words. */
function succeeded(answer) {
    if (answer?.success === true) return answer;
    const words = wordsOf(answer);
    throw words ? refusal(words) : new ServerError(NOT_UNDERSTOOD);
}

async function getJson(params) {
    return readJson(await send(apiAddress(params)));
}

async function postChange(fields) {
    const form = new FormData();
    for (const [key, value] of Object.entries(fields)) form.append(key, value);
    return succeeded(await readJson(await send(API, { method: 'POST', body: form })));
}

// ---------------------------------------------------------------------------------------------
// Reading

/** The files of `folder` ('' for the store root). */
export async function listFiles(folder) {
    const files = await getJson({ action: 'list', folder });
    return understood(Array.isArray(files), files);
}

export async function listFolders() {
    const folders = await getJson({ action: 'folders' });
    return understood(Array.isArray(folders), folders);
}

/** { used, total, available, percentage, reserved } in bytes, and percent for `percentage`. */
export async function storageFigures() {
    const figures = await getJson({ action: 'storage' });
    return understood(figures !== null && typeof figures === 'object', figures);
}

/** The largest file the server takes: { bytes (-1 for no limit), formatted }. */
export async function uploadLimit() {
    const limits = await getJson({ action: 'upload_limits' });
    const effective = limits?.effective;
    return understood(typeof effective?.bytes === 'number', effective);
}

/** Where the page can be opened: { addresses: [{ url, qr }], local_only }. */
export async function shareAddresses() {
    const answer = await getJson({ action: 'addresses' });
    const valid = Array.isArray(answer?.addresses) && typeof answer.local_only === 'boolean' &&
        answer.addresses.every((address) => typeof address?.url === 'string' && isQrMatrix(address.qr));
    return understood(valid, answer);
}

function previewFailure(status) {
    return status === 404 ? FILE_GONE : `The server answered ${status}.`;
}

/** The whole preview at `url`, as bytes. */
export async function previewBytes(url, signal) {
    const response = await send(url, { signal });
    if (!response.ok) throw new ServerError(previewFailure(response.status));
    try {
        return await response.arrayBuffer();
    } catch {
        throw new ServerError(UNREACHABLE);
    }
}

/**
 * Why the preview at `url` cannot be shown now, or '' when the server has the file: a stopped
 * server and a vanished file say so, instead of blaming the file. One byte is asked for, so a
 * large file is not fetched a second time.
 */
export async function previewProblem(url, signal) {
    let response;
    try {
        response = await send(url, { headers: { Range: 'bytes=0-0' }, signal });
    } catch (error) {
        return error.message;
    }
    response.body?.cancel().catch(() => {});
    return response.ok ? '' : previewFailure(response.status);
}

// ---------------------------------------------------------------------------------------------
// Changes: each answers the server's answer on success, and throws its refusal otherwise.

/** Answers { folder_name }: the name as the server kept it. */
export function createFolder(name) {
    return postChange({ action: 'create_folder', folder_name: name });
}

export function deleteFolder(name) {
    return postChange({ action: 'delete_folder', folder_name: name });
}

export function deleteFile(file, folder) {
    return postChange({ action: 'delete', filename: file.name, folder });
}

/** Answers { deleted: count, errors: [names that could not be deleted] }. */
export function deleteAllFiles(folder) {
    return postChange({ action: 'delete_all', folder });
}

// ---------------------------------------------------------------------------------------------
// Uploads

/**
 * Sends `file` into `folder` in one form request, telling `onProgress(sent, total)` on the way
 * (fetch cannot tell an upload's progress). Answers { stored, notes }: the server's record of
 * the stored file and its remarks; rejects with the refusal, or with `signal`'s reason once
 * aborted.
 */
export function sendFileForm(file, folder, { onProgress, signal }) {
    return new Promise((resolve, reject) => {
        const xhr = new XMLHttpRequest();
        const form = new FormData();
        form.append('folder', folder);
        form.append('files[]', file, file.name);

        xhr.upload.addEventListener('progress', (event) => {
            if (event.lengthComputable) onProgress(event.loaded, event.total);
        });
        xhr.addEventListener('load', () => {
            if (xhr.status !== 200) {
                reject(answerError(xhr.status, xhr.responseText));
                return;
            }
            let answer;
            try {
                answer = JSON.parse(xhr.responseText);
            } catch {
                reject(new ServerError(NOT_UNDERSTOOD));
                return;
            }
            const records = Array.isArray(answer?.success) ? answer.success : [];
            const errors = Array.isArray(answer?.errors) ? answer.errors.map(String) : [];
            if (records.length > 0) resolve({ stored: records[0], notes: errors });
            else if (errors.length > 0) reject(refusal(errors.join(' ')));
            else reject(new ServerError(NOT_UNDERSTOOD));
        });
        xhr.addEventListener('error', () => reject(new ServerError(UNREACHABLE)));
        xhr.addEventListener('abort', () => reject(signal.reason));
        signal.addEventListener('abort', () => xhr.abort(), { once: true });
        xhr.open('POST', API);
        xhr.send(form);
    });
}

/** The failure that a resumable upload's last answer stands for: tus-js-client's response, or
 *  null when none came. */
export function resumableError(response) {
    return response ? answerError(response.getStatus(), response.getBody())
        : new ServerError(UNREACHABLE);
}

/** Ends every unfinished upload on the server; answers how many there were. */
export async function discardUnfinishedUploads() {
    const response = await send(RESUMABLE_UPLOADS, { method: 'DELETE', headers: { 'Tus-Resumable': '1.0.0' } });
    return Number(succeeded(await readJson(response)).discarded) || 0;
}
