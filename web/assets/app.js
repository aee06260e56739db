// Caravell sharing page: lists, previews, uploads and deletes the files of the shared folder.
//
// Hooks for browser tests (element id / data-testid):
//   #fileInput            file-input            hidden <input type=file multiple>; choosing files uploads them
//   #uploadBtn            upload-button         opens the file picker
//   #dropZone             dropzone              drop target (the whole window also accepts drops)
//   #uploadList           upload-list           one li[data-testid=upload-item] per file,
//                                               data-status = queued|uploading|reconnecting|
//                                               processing|done|error,
//                                               with [data-testid=upload-progress] (role=progressbar),
//                                               [data-testid=upload-message], [data-testid=upload-cancel]
//                                               while it runs and [data-testid=upload-retry] once
//                                               it failed (not when cancelled or refused here)
//   #uploadSummary        upload-summary        aria-live text with the latest upload result
//   #clearUploadsBtn      upload-clear          removes finished uploads from the list
//   #folderName           folder-name-input     new folder name
//   #createFolderBtn      create-folder-button  creates it
//   #folderList           folder-list           li[data-testid=folder-item][data-folder=NAME] with
//                                               [data-testid=folder-open] and [data-testid=folder-delete]
//   #backBtn              back-to-root          leaves a folder; #rootCrumb (root-crumb) does the same
//   #currentFolder        current-folder        name of the open folder (empty at the root)
//   #fileList             file-list             role=grid; only the rows near the screen exist:
//                                               li[data-testid=file-row][data-name=STORED NAME]
//                                               (role=row, aria-selected) with [data-testid=file-select]
//                                               (checkbox), [data-testid=file-name|file-size|file-date]
//                                               and the buttons [data-testid=file-preview|file-download|
//                                               file-delete]
//   #sortSelect           sort-select           the list's order (date-desc, name-asc, size-desc...)
//   #selectAll            select-all            selects every file the filter lets through
//   #selectionBar         selection-bar         shown while files are selected: #selectionCount
//                                               (selection-count), #downloadSelectedBtn (download-selected),
//                                               #deleteSelectedBtn (delete-selected),
//                                               #clearSelectionBtn (clear-selection)
//   #listState            list-state            data-state = loading|empty|error|missing|ready
//                                               (empty, so hidden, when ready);
//                                               #retryBtn (retry-button) in the error state
//   #zipLink              zip-download          downloads the current folder's files as one zip
//                                               (hidden while the folder has no files)
//   #deleteAllBtn         delete-all-button     deletes every file of the current folder
//   #deleteFolderBtn      delete-folder-button  deletes the open folder
//   #filterInput          filter-input          filters the file list by name
//   #storageBar           storage-bar           role=progressbar, aria-valuenow = percent used;
//                                               #storageUsed, #storageTotal, #storageDetail
//   #storageReserved      storage-reserved      shown while unfinished uploads hold room:
//                                               #storageReservedText (storage-reserved-text), and
//                                               on this machine #discardUploadsBtn (discard-uploads)
//   #uploadLimit          upload-limit          per-file limit ("effective".formatted)
//   #expiryLabel          expiry-label          expiry label filled in by the server
//   #previewDialog        preview-dialog        #previewTitle, #previewBody, #previewDownload, #previewClose
//   #confirmDialog        confirm-dialog        #confirmOk (confirm-ok), #confirmCancel (confirm-cancel)
//   #toasts               toasts                div[data-testid=toast][data-type=success|error]
//   #themeSwitch          theme-switch          cycles the colour theme (theme.js); data-choice =
//                                               auto|light|dark, <html data-theme> = light|dark
//   #addressesBtn         addresses-button      opens #addressesDialog (addresses-dialog), whose
//                                               #addressesBody (addresses-body, data-state =
//                                               loading|ready|error) lists [data-testid=address-item]
//                                               with address-qr, address-url, address-copy, and
//                                               [data-testid=addresses-note][data-kind=local|open]
//
// Every text that comes from the server is put into the page with textContent or attributes,
// never parsed as HTML.
//
// Performance marks: file-list-answer when a changed list answer has been parsed,
// file-list-shown once its rows have been painted.

import { $, el, icon } from './dom.js';
import { downloadOneByOne } from './downloads.js';
import { FileList } from './file_list.js';
import { DEFAULT_SORT } from './file_order.js';
import { KIND_ICONS, displayName, extensionOf, fileKind, formatBytes, plural } from './format.js';
import { repeatWhileVisible } from './live_refresh.js';
import { parseViewAddress, viewAddress } from './view_address.js';
import { setUpAddresses } from './addresses.js';
import { openInTab } from './open_tab.js';
import { setUpPasteUpload } from './paste.js';
import { previewProblem, UNREACHABLE as SERVER_UNREACHABLE } from './preview_problem.js';
import { nameRefusal, roomRefusal } from './upload_checks.js';
import { discardUnfinishedUploads, openedOnThisMachine, roomForNewUploads } from './reserved_room.js';

const API = '/api';
const TEXT_PREVIEW_MAX_BYTES = 2 * 1024 * 1024;
const TEXT_PREVIEW_MAX_CHARS = 500_000;
const TOAST_MS = 4500;
const LIVE_REFRESH_MS = 3000;

const state = {
    folder: '',
    files: [],
    folders: [],
    filter: '',
    sort: DEFAULT_SORT,
    limitBytes: null,
    expirySeconds: 0,
    loadToken: 0,
    loaded: false,
    lastAnswer: '',
};

const fileList = new FileList({
    downloadUrl,
    onPreview: openPreview,
    onDelete: deleteFile,
    onDeleteSelected: deleteSelected,
    onDownloadSelected: (files) => downloadOneByOne(files.map((file) => ({ url: downloadUrl(file), name: displayName(file) }))),
}, { expirySeconds: () => state.expirySeconds });

// ---------------------------------------------------------------------------------------------
// Formatting

/** Seconds that an expiry label ("1 hour", "24 hours", "30 minutes", "3 seconds") stands for. */
export function parseExpiryLabel(label) {
    const match = /^(\d+) (hour|hours|minutes|seconds)$/.exec(label.trim());
    if (!match) return 0;
    const factor = { hour: 3600, hours: 3600, minutes: 60, seconds: 1 }[match[2]];
    return Number(match[1]) * factor;
}

// ---------------------------------------------------------------------------------------------
// Server access

function query(params) {
    return Object.entries(params)
        .map(([key, value]) => `${encodeURIComponent(key)}=${encodeURIComponent(value)}`)
        .join('&');
}

function previewUrl(file) {
    return `${API}?${query({ preview: file.name, folder: state.folder })}`;
}

function downloadUrl(file) {
    return `${API}?${query({ download: file.name, folder: state.folder })}`;
}

function folderZipUrl() {
    return `${API}?${query(state.folder ? { action: 'zip', folder: state.folder } : { action: 'zip' })}`;
}

class ServerError extends Error {}

async function readJson(response) {
    if (!response.ok) throw new ServerError(`The server answered ${response.status}.`);
    try {
        return await response.json();
    } catch {
        throw new ServerError('The server sent an answer this page does not understand.');
    }
}

async function apiGet(params) {
    let response;
    try {
        response = await fetch(`${API}?${query(params)}`, { cache: 'no-store' });
    } catch {
        throw new ServerError(SERVER_UNREACHABLE);
    }
    return readJson(response);
}

async function apiPost(fields) {
    const form = new FormData();
    for (const [key, value] of Object.entries(fields)) form.append(key, value);
    let response;
    try {
        response = await fetch(API, { method: 'POST', body: form, cache: 'no-store' });
    } catch {
        throw new ServerError(SERVER_UNREACHABLE);
    }
    const answer = await readJson(response);
    if (answer === null || typeof answer !== 'object') {
        throw new ServerError('The server sent an answer this page does not understand.');
    }
    return answer;
}

// ---------------------------------------------------------------------------------------------
// Toasts

function toast(message, type = 'success') {
    const node = el('div', { class: 'toast', 'data-testid': 'toast', 'data-type': type }, [
        el('span', { class: 'toast-badge', 'aria-hidden': 'true', text: type === 'error' ? '✕' : '✓' }),
        el('span', { class: 'toast-text', text: message }),
    ]);
    const box = $('toasts');
    box.append(node);
    while (box.children.length > 4) box.firstElementChild.remove();
    setTimeout(() => {
        node.classList.add('is-leaving');
        setTimeout(() => node.remove(), 300);
    }, type === 'error' ? TOAST_MS + 2000 : TOAST_MS);
}

// ---------------------------------------------------------------------------------------------
// Confirmation dialog

function confirmAction({ title, text, ok = 'Delete' }) {
    const dialog = $('confirmDialog');
    const opener = document.activeElement;
    $('confirmTitle').textContent = title;
    $('confirmText').textContent = text;
    $('confirmOk').textContent = ok;
    dialog.returnValue = '';
    dialog.showModal();
    $('confirmCancel').focus();
    return new Promise((resolve) => {
        dialog.addEventListener('close', () => {
            restoreFocus(opener);
            resolve(dialog.returnValue === 'ok');
        }, { once: true });
    });
}

function restoreFocus(node) {
    const target = node?.isConnected ? node : fileList.rowReplacing(node);
    if (target && typeof target.focus === 'function') target.focus();
}

// ---------------------------------------------------------------------------------------------
// Loading and rendering

function setListState(kind, title = '', text = '') {
    const box = $('listState');
    box.dataset.state = kind;
    box.setAttribute('aria-busy', kind === 'loading' ? 'true' : 'false');
    box.replaceChildren();
    if (kind === 'ready') return;
    if (kind === 'loading') {
        box.append(el('div', { class: 'spinner', 'aria-hidden': 'true' }), el('p', { text: 'Loading files…' }));
        return;
    }
    const iconName = { empty: 'i-upload', error: 'i-alert', missing: 'i-folder' }[kind] ?? 'i-file';
    box.append(icon(iconName), el('p', { class: 'state-title', text: title }));
    if (text) box.append(el('p', { text }));
    if (kind === 'error') {
        box.append(el('button', {
            type: 'button', class: 'btn btn-secondary', id: 'retryBtn', 'data-testid': 'retry-button',
            onclick: () => loadAll(),
        }, [icon('i-refresh'), 'Try again']));
    } else if (kind === 'missing') {
        box.append(el('button', {
            type: 'button', class: 'btn btn-secondary', 'data-testid': 'missing-back',
            onclick: () => navigate(''),
        }, [icon('i-back'), 'Back to all files']));
    }
}

// A quiet refresh keeps what is shown while it loads, and changes nothing if nothing changed:
// scroll position, focus and selection stay as they are. A retry after a failure leaves the
// error shown until the server answers. Resolves to whether the list was loaded.
async function refresh({ quiet = false, retry = false } = {}) {
    const token = ++state.loadToken;
    const folder = state.folder;
    if (!retry && (!quiet || !state.loaded)) {
        fileList.clear();
        state.lastAnswer = '';
        setListState('loading');
    }
    loadStorage();
    try {
        const [files, folders] = await Promise.all([
            apiGet({ action: 'list', folder }),
            apiGet({ action: 'folders' }),
        ]);
        if (token !== state.loadToken) return false;
        if (!Array.isArray(files) || !Array.isArray(folders)) {
            throw new ServerError('The server sent an answer this page does not understand.');
        }
        const arrived = performance.now();
        const answer = JSON.stringify([files, folders]);
        if (answer === state.lastAnswer) {
            fileList.redrawTimes();
            return true;
        }
        state.lastAnswer = answer;
        state.files = files;
        state.folders = folders;
        state.loaded = true;
        // Only the latest pair of marks is kept: the page may stay open for days.
        performance.clearMarks('file-list-answer');
        performance.clearMarks('file-list-shown');
        performance.mark('file-list-answer', { startTime: arrived });
        render();
        afterNextPaint(() => performance.mark('file-list-shown'));
        return true;
    } catch (error) {
        if (token !== state.loadToken || retry) return false;
        state.files = [];
        state.folders = [];
        state.loaded = false;
        state.lastAnswer = '';
        fileList.clear();
        $('folderList').replaceChildren();
        $('fileCount').textContent = '';
        $('deleteAllBtn').disabled = true;
        $('zipLink').hidden = true;
        setListState('error', 'Files could not be loaded', `${error.message} The list comes back by itself when the server answers again.`);
        return false;
    }
}

// Another device's changes show up without a click; after a failure the page keeps trying
// quietly and comes back by itself once the server answers (its limits may have changed).
async function liveRefresh() {
    if (state.loaded) {
        await refresh({ quiet: true });
    } else if ($('listState').dataset.state === 'error' && await refresh({ retry: true })) {
        loadLimits();
    }
}

function render() {
    const inFolder = state.folder !== '';
    const folderExists = !inFolder || state.folders.some((f) => f.name === state.folder);
    renderFolders();
    renderFiles();
    if (inFolder && !folderExists && state.files.length === 0) {
        fileList.clear();
        $('fileCount').textContent = '';
        $('deleteAllBtn').disabled = true;
        $('zipLink').hidden = true;
        $('deleteFolderBtn').hidden = true;
        setListState('missing', 'This folder does not exist', `There is no folder “${state.folder}” (any more).`);
    }
}

function renderFolders() {
    const list = $('folderList');
    list.replaceChildren();
    for (const folder of state.folders) {
        const name = String(folder.name);
        const count = Number(folder.file_count) || 0;
        const meta = `${plural(count, 'file')} · ${formatBytes(Number(folder.size) || 0)}`;
        list.append(el('li', { class: 'folder-item', 'data-testid': 'folder-item', 'data-folder': name }, [
            el('button', {
                type: 'button', class: 'folder-open', 'data-testid': 'folder-open', title: name,
                'aria-label': `Open folder ${name}, ${meta}`, onclick: () => navigate(name),
            }, [
                el('span', { class: 'folder-icon' }, [icon('i-folder')]),
                el('span', { class: 'folder-text' }, [
                    el('span', { class: 'folder-name', text: name }),
                    el('span', { class: 'folder-meta', text: meta }),
                ]),
            ]),
            el('button', {
                type: 'button', class: 'btn btn-ghost btn-small', 'data-testid': 'folder-delete',
                'aria-label': `Delete folder ${name}`, title: 'Delete folder',
                onclick: (event) => deleteFolder(name, count, event.currentTarget),
            }, [icon('i-trash')]),
        ]));
    }
}

function afterNextPaint(callback) {
    requestAnimationFrame(() => setTimeout(callback, 0));
}

function renderFiles() {
    const needle = state.filter.trim();
    const shownCount = fileList.show(state.files, { sort: state.sort, filter: state.filter });
    const total = state.files.reduce((sum, f) => sum + (Number(f.size) || 0), 0);

    $('deleteAllBtn').disabled = state.files.length === 0;
    $('zipLink').hidden = state.files.length === 0;
    $('zipLink').href = folderZipUrl();
    $('deleteFolderBtn').hidden = state.folder === '';
    $('fileCount').textContent = state.files.length === 0 ? ''
        : needle ? `${shownCount} of ${plural(state.files.length, 'file')}`
            : `${plural(state.files.length, 'file')} · ${formatBytes(total)}`;

    if (state.files.length === 0) {
        setListState('empty', state.folder ? 'This folder is empty' : 'No files yet',
            'Drop files anywhere on this page, or use “Choose files”.');
    } else if (shownCount === 0) {
        setListState('empty', 'No matching files', `No file name contains “${needle}”.`);
    } else {
        setListState('ready');
    }
}

/** Shows the storage figures; answers the bytes still free, or null when they are unknown. */
async function loadStorage() {
    try {
        const figures = await apiGet({ action: 'storage' });
        const used = Number(figures.used) || 0;
        const total = Number(figures.total) || 0;
        const percent = Math.min(100, Math.max(0, Number(figures.percentage) || 0));
        const usedText = formatBytes(used);
        const totalText = formatBytes(total);
        $('storageUsed').textContent = usedText;
        $('storageTotal').textContent = totalText;
        const bar = $('storageBar');
        bar.setAttribute('aria-valuenow', String(Math.round(percent * 10) / 10));
        bar.setAttribute('aria-valuetext', `${usedText} of ${totalText} used`);
        bar.dataset.level = percent >= 95 ? 'full' : percent >= 80 ? 'high' : 'normal';
        // A sliver stays visible as soon as anything is stored.
        $('storageFill').style.width = `${used > 0 ? Math.max(percent, 1) : 0}%`;
        const percentText = percent > 0 && percent < 0.1 ? 'under 0.1' : String(Math.round(percent * 10) / 10);
        const available = Number(figures.available) || 0;
        $('storageDetail').textContent = `${formatBytes(available)} free · ${percentText}% used`;
        showReserved(Number(figures.reserved) || 0);
        return roomForNewUploads(figures);
    } catch {
        $('storageUsed').textContent = '—';
        $('storageFill').style.width = '0%';
        $('storageBar').setAttribute('aria-valuenow', '0');
        $('storageBar').setAttribute('aria-valuetext', 'unknown');
        $('storageDetail').textContent = 'Storage figures are not available right now.';
        showReserved(0);
        return null;
    }
}

/** Says how much room uploads still arriving hold, here or on other devices, and on this
 *  machine offers to discard the unfinished ones. */
function showReserved(reserved) {
    $('storageReserved').hidden = reserved <= 0;
    $('storageReservedText').textContent =
        reserved > 0 ? `${formatBytes(reserved)} held for uploads not finished yet` : '';
    $('discardUploadsBtn').hidden = reserved <= 0 || !openedOnThisMachine();
}

async function discardUploads() {
    const ok = await confirmAction({
        title: 'Discard unfinished uploads?',
        text: 'Every upload that has not finished, from this device or any other, is ended and ' +
            'the part already sent is deleted. Uploads still running here fail.',
        ok: 'Discard',
    });
    if (!ok) return;
    try {
        const discarded = await discardUnfinishedUploads();
        toast(`Discarded ${plural(discarded, 'unfinished upload')}.`);
    } catch (error) {
        toast(`Could not discard the unfinished uploads: ${error.message}`, 'error');
    }
    loadStorage();
}

async function loadLimits() {
    try {
        const limits = await apiGet({ action: 'upload_limits' });
        const effective = limits?.effective;
        if (!effective || typeof effective.bytes !== 'number') throw new ServerError('bad answer');
        state.limitBytes = effective.bytes;
        $('uploadLimit').textContent = String(effective.formatted);
    } catch {
        state.limitBytes = null;
        $('uploadLimit').textContent = '—';
    }
}

function setUpExpiryLabel() {
    const label = $('expiryLabel').textContent.trim();
    const pill = $('expiryPill');
    if (label.includes('{{')) {
        pill.hidden = true; // The template was not filled in by the server.
        return;
    }
    state.expirySeconds = parseExpiryLabel(label);
    if (label === 'disabled') {
        pill.querySelector('span').textContent = 'Automatic deletion:';
        pill.title = 'Files stay until someone deletes them';
    }
}

// ---------------------------------------------------------------------------------------------
// Navigation: the open folder, the order and the filter live in the address, so that reload
// and back/forward keep them.

/** Opens `folder` ('' for the root) in the same order, as a new history entry. */
function navigate(folder) {
    history.pushState(null, '', viewAddress({ folder, sort: state.sort, filter: '' }) || location.pathname + location.search);
    onRoute(true);
}

/** Puts the current order and filter into the address without a new history entry. */
function rememberView() {
    history.replaceState(null, '', viewAddress(state) || location.pathname + location.search);
}

function showOrderAndFilter({ sort, filter }) {
    state.sort = sort;
    state.filter = filter;
    $('sortSelect').value = sort;
    $('filterInput').value = filter;
}

function onRoute(moveFocus = true) {
    const view = parseViewAddress(location.hash);
    state.folder = view.folder;
    showOrderAndFilter(view);
    const inFolder = state.folder !== '';
    document.querySelector('.files-card').classList.toggle('in-folder', inFolder);
    $('backBtn').hidden = !inFolder;
    $('folderCrumb').hidden = !inFolder;
    $('currentFolder').textContent = state.folder;
    $('foldersArea').hidden = inFolder;
    $('deleteFolderBtn').hidden = !inFolder;
    $('uploadTarget').textContent = inFolder ? `to folder “${state.folder}”` : 'to All files';
    $('dropTarget').textContent = inFolder ? `to “${state.folder}”` : '';
    if (moveFocus) $('filesHeading').focus();
    refresh();
}

// ---------------------------------------------------------------------------------------------
// Changes: folders and deletions

async function createFolder(event) {
    event.preventDefault();
    const input = $('folderName');
    const button = $('createFolderBtn');
    button.disabled = true;
    try {
        const answer = await apiPost({ action: 'create_folder', folder_name: input.value });
        if (answer.success === true) {
            toast(`Folder “${answer.folder_name}” created`);
            input.value = '';
            refresh({ quiet: true });
        } else {
            toast(String(answer.error ?? 'The folder could not be created'), 'error');
            input.focus();
        }
    } catch (error) {
        toast(error.message, 'error');
    } finally {
        button.disabled = false;
    }
}

async function deleteFolder(name, count, opener) {
    const ok = await confirmAction({
        title: `Delete folder “${name}”?`,
        text: count > 0
            ? `The folder and the ${plural(count, 'file')} in it will be deleted. This cannot be undone.`
            : 'The empty folder will be deleted.',
        ok: 'Delete folder',
    });
    if (!ok) return;
    if (opener) opener.disabled = true;
    try {
        const answer = await apiPost({ action: 'delete_folder', folder_name: name });
        if (answer.success === true) {
            toast(`Folder “${name}” deleted`);
            if (state.folder === name) {
                navigate('');
                return;
            }
        } else {
            toast(String(answer.error ?? 'The folder could not be deleted'), 'error');
        }
    } catch (error) {
        toast(error.message, 'error');
    }
    if (opener) opener.disabled = false;
    refresh({ quiet: true });
}

async function deleteFile(file, opener) {
    const name = displayName(file);
    const ok = await confirmAction({
        title: `Delete “${name}”?`,
        text: 'The file will be removed from the shared folder. This cannot be undone.',
    });
    if (!ok) return;
    if (opener) opener.disabled = true;
    try {
        const answer = await apiPost({ action: 'delete', filename: file.name, folder: state.folder });
        if (answer.success === true) toast(`“${name}” deleted`);
        else toast(String(answer.error ?? 'The file could not be deleted'), 'error');
    } catch (error) {
        toast(error.message, 'error');
    }
    refresh({ quiet: true });
}

async function deleteSelected(files) {
    const ok = await confirmAction({
        title: `Delete ${plural(files.length, 'file')}?`,
        text: 'The selected files will be removed from the shared folder. This cannot be undone.',
    });
    if (!ok) return;
    let failed = 0;
    for (const file of files) {
        try {
            const answer = await apiPost({ action: 'delete', filename: file.name, folder: state.folder });
            if (answer.success !== true) failed += 1;
        } catch {
            failed += 1;
        }
    }
    // The files that could not be deleted stay selected, ready for another try.
    if (failed === 0) toast(`${plural(files.length, 'file')} deleted`);
    else toast(`${files.length - failed} of ${plural(files.length, 'file')} deleted; ${failed} could not be deleted`, 'error');
    refresh({ quiet: true });
}

async function deleteAll() {
    const count = state.files.length;
    const where = state.folder ? `the folder “${state.folder}”` : 'All files';
    const ok = await confirmAction({
        title: `Delete all ${plural(count, 'file')}?`,
        text: state.folder
            ? `Every file in ${where} will be deleted. This cannot be undone.`
            : 'Every file outside the folders will be deleted; files inside folders are kept. This cannot be undone.',
        ok: 'Delete all',
    });
    if (!ok) return;
    try {
        const answer = await apiPost({ action: 'delete_all', folder: state.folder });
        if (answer.success === true) {
            toast(`${plural(Number(answer.deleted) || 0, 'file')} deleted`);
            const failed = Array.isArray(answer.errors) ? answer.errors : [];
            if (failed.length) toast(`Could not delete: ${failed.join(', ')}`, 'error');
        } else {
            toast(String(answer.error ?? 'The files could not be deleted'), 'error');
        }
    } catch (error) {
        toast(error.message, 'error');
    }
    refresh({ quiet: true });
}

// ---------------------------------------------------------------------------------------------
// Preview

let previewAbort = null;
let previewOpener = null;

function previewNote(iconName, text, withDownload, file) {
    const note = el('div', { class: 'preview-note', 'data-testid': 'preview-note' }, [
        icon(iconName), el('p', { text }),
    ]);
    if (withDownload) {
        note.append(el('a', {
            class: 'btn btn-accent', href: downloadUrl(file), download: displayName(file),
        }, [icon('i-download'), 'Download']));
    }
    return note;
}

function openPreview(file, opener) {
    const dialog = $('previewDialog');
    const body = $('previewBody');
    const name = displayName(file);
    const kind = fileKind(name);
    const url = previewUrl(file);

    previewAbort?.abort();
    previewAbort = new AbortController();
    previewOpener = opener ?? document.activeElement;

    $('previewTitle').textContent = name;
    $('previewMeta').textContent = `${formatBytes(Number(file.size) || 0)} · ${file.date_formatted ?? ''}`;
    $('previewDownload').href = downloadUrl(file);
    $('previewDownload').setAttribute('download', name);
    $('previewCopy').onclick = () => copyLink(new URL(downloadUrl(file), location.href).href);
    // Opening in a tab is offered only for types the browser shows without running them.
    const canOpen = ['image', 'video', 'audio', 'pdf'].includes(kind) && extensionOf(name) !== 'svg';
    $('previewOpen').hidden = !canOpen;
    if (canOpen) {
        $('previewOpen').href = url;
        $('previewOpen').onclick = (event) => {
            if (openInTab(url, name, kind)) event.preventDefault();
        };
    }

    body.replaceChildren();
    body.classList.toggle('is-text', kind === 'text');
    body.dataset.kind = kind;
    const signal = previewAbort.signal;
    const failed = async () => {
        const problem = await previewProblem(url, signal);
        if (signal.aborted) return;
        body.replaceChildren(problem ? previewNote('i-alert', problem, false, file)
            : previewNote('i-alert', 'This file cannot be shown here. Download it instead.', true, file));
    };

    if (kind === 'image') {
        body.append(el('img', { src: url, alt: name, 'data-testid': 'preview-image', onerror: failed }));
    } else if (kind === 'video') {
        body.append(el('video', { src: url, controls: true, preload: 'metadata', 'data-testid': 'preview-video', onerror: failed }));
    } else if (kind === 'audio') {
        body.append(el('audio', { src: url, controls: true, preload: 'metadata', 'data-testid': 'preview-audio', onerror: failed }));
    } else if (kind === 'pdf') {
        // A frame shows no error of its own that the page could see: ask the server first.
        previewProblem(url, signal).then((problem) => {
            if (signal.aborted) return;
            body.append(problem ? previewNote('i-alert', problem, false, file)
                : el('iframe', { src: url, title: name, 'data-testid': 'preview-pdf' }));
        });
    } else if (kind === 'text') {
        showText(file, url, body, signal);
    } else {
        body.append(previewNote(KIND_ICONS[kind], 'There is no preview for this kind of file.', true, file));
    }

    if (!dialog.open) dialog.showModal();
    $('previewClose').focus();
}

async function showText(file, url, body, signal) {
    if ((Number(file.size) || 0) > TEXT_PREVIEW_MAX_BYTES) {
        body.append(previewNote('i-text',
            `This file is too large to preview (${formatBytes(Number(file.size))}). Download it instead.`, true, file));
        return;
    }
    body.append(el('div', { class: 'preview-note' }, [
        el('div', { class: 'spinner', 'aria-hidden': 'true' }), el('p', { text: 'Loading…' }),
    ]));
    try {
        const response = await fetch(url, { cache: 'no-store', signal });
        if (!response.ok) throw new ServerError(response.status === 404 ? 'This file no longer exists.' : `The server answered ${response.status}.`);
        const bytes = await response.arrayBuffer();
        let text = new TextDecoder('utf-8').decode(bytes);
        if (signal.aborted) return;
        if (text.slice(0, 8000).includes('\u0000')) {
            body.replaceChildren(previewNote('i-file', 'This looks like a binary file. Download it instead.', true, file));
            return;
        }
        const nodes = [];
        if (text.length > TEXT_PREVIEW_MAX_CHARS) {
            text = text.slice(0, TEXT_PREVIEW_MAX_CHARS);
            nodes.push(el('p', { class: 'preview-truncated', text: 'Only the beginning of this file is shown.' }));
        }
        // Always as text: an uploaded page or script must never run here.
        nodes.push(el('pre', { 'data-testid': 'preview-text', tabindex: '0', text }));
        body.replaceChildren(...nodes);
    } catch (error) {
        if (signal.aborted) return;
        const message = error instanceof ServerError ? error.message : SERVER_UNREACHABLE;
        body.replaceChildren(previewNote('i-alert', message, false, file));
    }
}

function closePreview() {
    $('previewDialog').close();
}

function onPreviewClosed() {
    previewAbort?.abort();
    previewAbort = null;
    $('previewBody').replaceChildren(); // Stops playing media and drops the PDF viewer.
    restoreFocus(previewOpener);
    previewOpener = null;
}

async function copyLink(link, done = 'Download link copied') {
    try {
        await navigator.clipboard.writeText(link);
        toast(done);
        return;
    } catch {
        // The clipboard API needs a secure context; plain http on a LAN address is not one.
    }
    const area = el('textarea', { class: 'visually-hidden', readonly: true });
    area.value = link;
    document.body.append(area);
    area.select();
    const copied = document.execCommand('copy');
    area.remove();
    if (copied) toast(done);
    else toast(`Copy this link: ${link}`, 'error');
}

// ---------------------------------------------------------------------------------------------
// Uploads: one file after another, so each file gets its own progress and its own answer, and
// each quota check sees the files uploaded before it. A file from RESUMABLE_MIN_BYTES up goes
// through the resumable protocol: it survives a dropped connection, a reload and a restarted
// browser. A smaller one goes in one form request, where the resumable protocol takes two
// (create, then send): a small file sent again whole after a break loses little.

const RESUMABLE_MIN_BYTES = 1024 * 1024;
const RESUMABLE_ENDPOINT = `${API}/uploads`;
// After each try that moved bytes, the waits start again from the first.
const RETRY_DELAYS_MS = [0, 1000, 3000, 5000, 10000, 20000];
const UNREACHABLE = 'Upload failed: cannot reach the server. It may have been stopped.';

const uploadQueue = [];
let uploadRunning = false;
let batch = { done: 0, failed: 0 };

function addFiles(files, skippedFolders = []) {
    for (const folderName of skippedFolders) {
        toast(`“${folderName}” is a folder; choose the files inside it instead.`, 'error');
    }
    const list = $('uploadList');
    for (const file of files) {
        const item = makeUploadItem(file, state.folder);
        list.append(item.node);
        const refusal = localRefusal(file);
        if (refusal) finishItem(item, 'error', refusal);
        else uploadQueue.push(item);
    }
    $('uploadSummaryBar').hidden = list.children.length === 0;
    pumpUploads();
}

// The same message the server would send, without sending the bytes first.
function localRefusal(file) {
    if (file.size === 0) return `${file.name} is empty; there is nothing to upload.`;
    const limit = state.limitBytes;
    if (limit !== null && limit !== -1 && file.size > limit) {
        return `File ${file.name} is too large. Server max upload: ${formatBytes(limit)}`;
    }
    return nameRefusal(file.name);
}

function makeUploadItem(file, folder) {
    const fill = el('div', { class: 'progress-fill' });
    const progress = el('div', {
        class: 'progress', role: 'progressbar', 'data-testid': 'upload-progress',
        'aria-label': `Upload of ${file.name}`, 'aria-valuemin': '0', 'aria-valuemax': '100', 'aria-valuenow': '0',
    }, [fill]);
    const message = el('p', { class: 'upload-message', 'data-testid': 'upload-message', text: 'Waiting…' });
    const item = { file, folder, transfer: null, cancelled: false, node: null, fill, progress, message };
    item.cancel = el('button', {
        type: 'button', class: 'btn btn-ghost btn-small', 'data-testid': 'upload-cancel',
        'aria-label': `Cancel upload of ${file.name}`, title: 'Cancel',
        onclick: () => cancelUpload(item),
    }, [icon('i-x')]);
    item.retry = el('button', {
        type: 'button', class: 'btn btn-ghost btn-small', 'data-testid': 'upload-retry',
        'aria-label': `Retry upload of ${file.name}`, title: 'Retry',
        onclick: () => retryUpload(item),
    }, [icon('i-refresh')]);
    item.row = el('div', { class: 'upload-row' }, [
        el('span', { class: 'upload-name', title: file.name, text: file.name }),
        el('span', { class: 'upload-size', text: formatBytes(file.size) }),
        item.cancel,
    ]);
    item.node = el('li', { class: 'upload-item', 'data-testid': 'upload-item', 'data-status': 'queued', 'data-name': file.name }, [
        item.row,
        progress,
        message,
    ]);
    return item;
}

function setProgress(item, percent) {
    item.fill.style.width = `${percent}%`;
    item.progress.setAttribute('aria-valuenow', String(Math.round(percent)));
}

function showSent(item, sent, total) {
    const percent = total > 0 ? (sent / total) * 100 : 100;
    setProgress(item, percent);
    if (sent >= total) {
        item.node.dataset.status = 'processing';
        item.message.textContent = 'Saving…';
    } else {
        item.node.dataset.status = 'uploading';
        item.message.textContent = `Uploading… ${Math.floor(percent)}%`;
    }
}

function showReconnecting(item) {
    item.node.dataset.status = 'reconnecting';
    item.message.textContent = 'Reconnecting…';
}

function finishItem(item, status, text) {
    item.transfer = null;
    item.node.dataset.status = status;
    item.message.textContent = text;
    item.cancel.remove();
    if (status === 'done') setProgress(item, 100);
    if (status === 'done') batch.done += 1;
    else batch.failed += 1;
    $('uploadSummary').textContent = status === 'done' ? `Uploaded ${item.file.name}` : text;
}

/** A failure that another try may mend: the file keeps a Retry button. */
function failItem(item, text) {
    finishItem(item, 'error', text);
    item.row.append(item.retry);
}

function retryUpload(item) {
    item.retry.remove();
    item.row.append(item.cancel);
    item.node.dataset.status = 'queued';
    item.message.textContent = 'Waiting…';
    uploadQueue.push(item);
    pumpUploads();
}

function cancelUpload(item) {
    item.cancelled = true;
    if (item.transfer) {
        item.transfer.abort();
    } else {
        const index = uploadQueue.indexOf(item);
        if (index >= 0) uploadQueue.splice(index, 1);
        finishItem(item, 'error', 'Cancelled');
    }
}

async function pumpUploads() {
    if (uploadRunning) return;
    uploadRunning = true;
    while (uploadQueue.length > 0) {
        const item = uploadQueue.shift();
        if (item.cancelled) continue;
        // The room left is measured afresh: files uploaded meanwhile, here or elsewhere, took
        // some. Deleting files makes room again, so the refusal keeps its Retry button.
        const noRoom = roomRefusal(item.file, await loadStorage());
        if (item.cancelled) continue; // Cancelled while the room was measured: already finished.
        if (noRoom) {
            failItem(item, noRoom);
            continue;
        }
        item.node.dataset.status = 'uploading';
        item.message.textContent = 'Uploading…';
        const upload = item.file.size >= RESUMABLE_MIN_BYTES ? uploadResumable : uploadForm;
        const ok = await upload(item);
        if (ok && item.folder === state.folder) refresh({ quiet: true });
    }
    uploadRunning = false;
    const { done, failed } = batch;
    if (done + failed > 0) {
        $('uploadSummary').textContent = failed === 0
            ? `${plural(done, 'file')} uploaded.`
            : `${done} of ${plural(done + failed, 'file')} uploaded, ${failed} failed.`;
    }
    batch = { done: 0, failed: 0 };
    refresh({ quiet: true });
}

function uploadForm(item) {
    return new Promise((resolve) => {
        const xhr = new XMLHttpRequest();
        item.transfer = xhr;

        const form = new FormData();
        form.append('folder', item.folder);
        form.append('files[]', item.file, item.file.name);

        xhr.upload.addEventListener('progress', (event) => {
            if (event.lengthComputable) showSent(item, event.loaded, event.total);
        });
        xhr.addEventListener('load', () => {
            if (xhr.status !== 200) {
                failItem(item, `Upload failed: the server answered ${xhr.status}.`);
                resolve(false);
                return;
            }
            let answer;
            try {
                answer = JSON.parse(xhr.responseText);
            } catch {
                failItem(item, 'Upload failed: the server sent an answer this page does not understand.');
                resolve(false);
                return;
            }
            const records = Array.isArray(answer?.success) ? answer.success : [];
            const errors = Array.isArray(answer?.errors) ? answer.errors.map(String) : [];
            if (records.length > 0) {
                const record = records[0];
                finishItem(item, 'done', `Uploaded${record.size !== undefined ? ` · ${formatBytes(Number(record.size))}` : ''}`);
                if (errors.length) item.message.textContent += ` (${errors.join(' ')})`;
                resolve(true);
            } else {
                failItem(item, errors.length ? errors.join(' ') : 'Upload failed: the server reported nothing.');
                resolve(false);
            }
        });
        xhr.addEventListener('error', () => {
            failItem(item, UNREACHABLE);
            resolve(false);
        });
        xhr.addEventListener('abort', () => {
            finishItem(item, 'error', 'Cancelled');
            resolve(false);
        });
        xhr.open('POST', API);
        xhr.send(form);
    });
}

// Worth another try: no answer at all (a dropped connection, a stopped server), a server
// error, an offset that moved on, or an upload still held by a connection that broke.
function isPassingTrouble(error) {
    if (!error.originalRequest) return false;
    const status = error.originalResponse?.getStatus() ?? 0;
    return status === 0 || status >= 500 || status === 409 || status === 423;
}

// The server's own words when it refused (a JSON {"error": ...}, as the form upload gets them).
function resumableFailure(item, error) {
    if (!error.originalRequest) return `Upload failed: ${item.file.name} could not be read.`;
    const response = error.originalResponse;
    if (!response) return UNREACHABLE;
    try {
        const answer = JSON.parse(response.getBody());
        if (typeof answer?.error === 'string') return answer.error;
    } catch {
        // Not JSON: the status says enough.
    }
    return `Upload failed: the server answered ${response.getStatus()}.`;
}

function uploadResumable(item) {
    return new Promise((resolve) => {
        const resume = () => upload.start();
        const settle = (ok, finish) => {
            window.removeEventListener('online', resume);
            finish();
            resolve(ok);
        };
        const upload = new tus.Upload(item.file, {
            endpoint: RESUMABLE_ENDPOINT,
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
                if (retry) showReconnecting(item);
                return retry;
            },
            onProgress: (sent, total) => showSent(item, sent, total),
            onSuccess: () => settle(true, () => finishItem(item, 'done', `Uploaded · ${formatBytes(item.file.size)}`)),
            onError: (error) => {
                // Offline, the tries are used up quickly; wait for the network instead of failing.
                if (isPassingTrouble(error) && !navigator.onLine) {
                    showReconnecting(item);
                    window.addEventListener('online', resume, { once: true });
                    return;
                }
                settle(false, () => failItem(item, resumableFailure(item, error)));
            },
        });
        item.transfer = {
            abort: () => {
                upload.abort(true).catch(() => {}); // Ends the upload on the server too, if it can.
                settle(false, () => finishItem(item, 'error', 'Cancelled'));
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

function warnBeforeLeaving(event) {
    if (!uploadRunning) return;
    event.preventDefault();
    event.returnValue = ''; // What browsers before the standard's preventDefault() look for.
}

function clearFinishedUploads() {
    for (const node of [...$('uploadList').children]) {
        if (node.dataset.status === 'done' || node.dataset.status === 'error') node.remove();
    }
    $('uploadSummary').textContent = '';
    $('uploadSummaryBar').hidden = $('uploadList').children.length === 0;
}

// ---------------------------------------------------------------------------------------------
// Drag and drop over the whole window

let dragDepth = 0;

function hasFiles(event) {
    return [...(event.dataTransfer?.types ?? [])].includes('Files');
}

function showDropOverlay(visible) {
    $('dropOverlay').hidden = !visible;
    document.body.classList.toggle('is-dragging', visible);
}

function setUpDragAndDrop() {
    window.addEventListener('dragenter', (event) => {
        if (!hasFiles(event)) return;
        event.preventDefault();
        dragDepth += 1;
        showDropOverlay(true);
    });
    window.addEventListener('dragover', (event) => {
        if (!hasFiles(event)) return;
        event.preventDefault();
        event.dataTransfer.dropEffect = 'copy';
    });
    window.addEventListener('dragleave', (event) => {
        if (!hasFiles(event)) return;
        dragDepth = Math.max(0, dragDepth - 1);
        if (dragDepth === 0) showDropOverlay(false);
    });
    window.addEventListener('drop', (event) => {
        if (!hasFiles(event)) return;
        event.preventDefault();
        dragDepth = 0;
        showDropOverlay(false);
        const files = [];
        const folders = [];
        const items = [...(event.dataTransfer.items ?? [])];
        if (items.length > 0 && typeof items[0].webkitGetAsEntry === 'function') {
            for (const item of items) {
                if (item.kind !== 'file') continue;
                const entry = item.webkitGetAsEntry();
                const file = item.getAsFile();
                if (entry?.isDirectory) folders.push(entry.name);
                else if (file) files.push(file);
            }
        } else {
            files.push(...event.dataTransfer.files);
        }
        addFiles(files, folders);
    });
}

// ---------------------------------------------------------------------------------------------
// Start

function loadAll() {
    loadLimits();
    refresh();
}

function start() {
    setUpExpiryLabel();

    $('uploadBtn').addEventListener('click', () => $('fileInput').click());
    $('fileInput').addEventListener('change', (event) => {
        addFiles([...event.target.files]);
        event.target.value = ''; // The same file can be chosen again.
    });
    $('clearUploadsBtn').addEventListener('click', clearFinishedUploads);
    $('newFolderForm').addEventListener('submit', createFolder);
    $('deleteAllBtn').addEventListener('click', deleteAll);
    $('discardUploadsBtn').addEventListener('click', discardUploads);
    $('deleteFolderBtn').addEventListener('click', (event) => {
        const folder = state.folders.find((f) => f.name === state.folder);
        deleteFolder(state.folder, Number(folder?.file_count) || state.files.length, event.currentTarget);
    });
    $('refreshBtn').addEventListener('click', () => {
        loadLimits();
        refresh({ quiet: state.loaded });
    });
    $('backBtn').addEventListener('click', () => navigate(''));
    $('rootCrumb').addEventListener('click', (event) => {
        event.preventDefault();
        navigate('');
    });
    $('filterInput').addEventListener('input', (event) => {
        state.filter = event.target.value;
        rememberView();
        if (state.loaded) renderFiles();
    });
    $('sortSelect').addEventListener('change', (event) => {
        state.sort = event.target.value;
        rememberView();
        if (state.loaded) renderFiles();
    });
    $('previewClose').addEventListener('click', closePreview);
    $('previewDialog').addEventListener('close', onPreviewClosed);
    $('previewDialog').addEventListener('click', (event) => {
        if (event.target === event.currentTarget) closePreview(); // A click on the backdrop.
    });
    // Going back fires both events; only a real change of folder reloads, another order or
    // filter only shows the same files anew.
    const onAddressChange = () => {
        const view = parseViewAddress(location.hash);
        if (view.folder !== state.folder) {
            onRoute(true);
        } else if (view.sort !== state.sort || view.filter !== state.filter) {
            showOrderAndFilter(view);
            if (state.loaded) renderFiles();
        }
    };
    window.addEventListener('hashchange', onAddressChange);
    window.addEventListener('popstate', onAddressChange);
    repeatWhileVisible(LIVE_REFRESH_MS, liveRefresh);
    window.addEventListener('beforeunload', warnBeforeLeaving);
    setUpDragAndDrop();
    setUpAddresses({ copyText: copyLink });
    setUpPasteUpload(addFiles);

    loadLimits();
    onRoute(false);
}

start();
