// The open folder as the page shows it: its folders and files, loaded from the server and kept
// up to date, the count and the folder's buttons, and what the list says while it has no files
// to show (loading, empty, an error, a folder that is gone).
//
// Performance marks: file-list-answer when a changed list answer has been parsed,
// file-list-shown once its rows have been painted.

import * as api from './api.js';
import { $, el, icon } from './dom.js';
import { downloadOneByOne } from './downloads.js';
import { FileList } from './file_list.js';
import { displayName, formatBytes, plural } from './format.js';

export class FolderView {
    #page;
    #fileList;
    /// Only the latest load may show its answer: an earlier one may answer after it.
    #loadToken = 0;
    #lastAnswer = '';

    /**
     * `page` = { state: the page's state (read: folder, sort, filter, expirySeconds; kept here:
     * files, folders, loaded), openFolder(name), deleteFolder(name, count, opener),
     * previewFile(file, opener), deleteFile(file, opener), deleteSelected(files),
     * reloadLimits(), showStorage() }.
     */
    constructor(page) {
        this.#page = page;
        const { state } = page;
        const downloadUrl = (file) => api.downloadUrl(file, state.folder);
        this.#fileList = new FileList({
            downloadUrl,
            onPreview: page.previewFile,
            onDelete: page.deleteFile,
            onDeleteSelected: page.deleteSelected,
            onDownloadSelected: (files) => downloadOneByOne(files.map((file) => ({ url: downloadUrl(file), name: displayName(file) }))),
        }, { expirySeconds: () => state.expirySeconds });
    }

    /**
     * Loads the open folder and shows it. A quiet refresh keeps what is shown while it loads, and
     * changes nothing if nothing changed: scroll position, focus and selection stay as they are.
     * A retry after a failure leaves the error shown until the server answers. Resolves to
     * whether the list was loaded.
     */
    async refresh({ quiet = false, retry = false } = {}) {
        const { state } = this.#page;
        const token = ++this.#loadToken;
        const folder = state.folder;
        if (!retry && (!quiet || !state.loaded)) {
            this.#fileList.clear();
            this.#lastAnswer = '';
            this.#showListState('loading');
        }
        this.#page.showStorage();
        try {
            const [files, folders] = await Promise.all([api.listFiles(folder), api.listFolders()]);
            if (token !== this.#loadToken) return false;
            const arrived = performance.now();
            const answer = JSON.stringify([files, folders]);
            if (answer === this.#lastAnswer) {
                this.#fileList.redrawTimes();
                return true;
            }
            this.#lastAnswer = answer;
            state.files = files;
            state.folders = folders;
            state.loaded = true;
            // Only the latest pair of marks is kept: the page may stay open for days.
            performance.clearMarks('file-list-answer');
            performance.clearMarks('file-list-shown');
            performance.mark('file-list-answer', { startTime: arrived });
            this.#render();
            afterNextPaint(() => performance.mark('file-list-shown'));
            return true;
        } catch (error) {
            if (token !== this.#loadToken || retry) return false;
            state.files = [];
            state.folders = [];
            state.loaded = false;
            this.#lastAnswer = '';
            $('folderList').replaceChildren();
            this.#showNoFiles();
            this.#showListState('error', 'Files could not be loaded',
                `${error.message} The list comes back by itself when the server answers again.`);
            return false;
        }
    }

    /** What the page does every few seconds: another device's changes show up without a click;
     *  after a failure it keeps trying quietly and comes back by itself once the server answers
     *  (its limits may have changed meanwhile). */
    async liveRefresh() {
        if (this.#page.state.loaded) {
            await this.refresh({ quiet: true });
        } else if ($('listState').dataset.state === 'error' && await this.refresh({ retry: true })) {
            this.#page.reloadLimits();
        }
    }

    /** Shows the loaded files again, in the order and with the filter now chosen. */
    showFiles() {
        const { state } = this.#page;
        const needle = state.filter.trim();
        const shownCount = this.#fileList.show(state.files, { sort: state.sort, filter: state.filter });
        const total = state.files.reduce((sum, f) => sum + (Number(f.size) || 0), 0);

        $('deleteAllBtn').disabled = state.files.length === 0;
        $('zipLink').hidden = state.files.length === 0;
        $('zipLink').href = api.folderZipUrl(state.folder);
        $('deleteFolderBtn').hidden = state.folder === '';
        $('fileCount').textContent = state.files.length === 0 ? ''
            : needle ? `${shownCount} of ${plural(state.files.length, 'file')}`
                : `${plural(state.files.length, 'file')} · ${formatBytes(total)}`;

        if (state.files.length === 0) {
            this.#showListState('empty', state.folder ? 'This folder is empty' : 'No files yet',
                'Drop files anywhere on this page, or use “Choose files”.');
        } else if (shownCount === 0) {
            this.#showListState('empty', 'No matching files', `No file name contains “${needle}”.`);
        } else {
            this.#showListState('ready');
        }
    }

    #render() {
        const { state } = this.#page;
        const inFolder = state.folder !== '';
        const folderExists = !inFolder || state.folders.some((f) => f.name === state.folder);
        this.#renderFolders();
        this.showFiles();
        if (inFolder && !folderExists && state.files.length === 0) {
            this.#showNoFiles();
            $('deleteFolderBtn').hidden = true;
            this.#showListState('missing', 'This folder does not exist', `There is no folder “${state.folder}” (any more).`);
        }
    }

    #renderFolders() {
        const list = $('folderList');
        list.replaceChildren();
        for (const folder of this.#page.state.folders) {
            const name = String(folder.name);
            const count = Number(folder.file_count) || 0;
            const meta = `${plural(count, 'file')} · ${formatBytes(Number(folder.size) || 0)}`;
            list.append(el('li', { class: 'folder-item', 'data-testid': 'folder-item', 'data-folder': name }, [
                el('button', {
                    type: 'button', class: 'folder-open', 'data-testid': 'folder-open', title: name,
                    'aria-label': `Open folder ${name}, ${meta}`, onclick: () => this.#page.openFolder(name),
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
                    onclick: (event) => this.#page.deleteFolder(name, count, event.currentTarget),
                }, [icon('i-trash')]),
            ]));
        }
    }

    /** No rows, no count, and nothing to delete or zip. */
    #showNoFiles() {
        this.#fileList.clear();
        $('fileCount').textContent = '';
        $('deleteAllBtn').disabled = true;
        $('zipLink').hidden = true;
    }

    #showListState(kind, title = '', text = '') {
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
                onclick: () => {
                    this.#page.reloadLimits();
                    this.refresh();
                },
            }, [icon('i-refresh'), 'Try again']));
        } else if (kind === 'missing') {
            box.append(el('button', {
                type: 'button', class: 'btn btn-secondary', 'data-testid': 'missing-back',
                onclick: () => this.#page.openFolder(''),
            }, [icon('i-back'), 'Back to all files']));
        }
    }
}

function afterNextPaint(callback) {
    requestAnimationFrame(() => setTimeout(callback, 0));
}
