// One file in the upload list: its name and size, a progress bar, a message, and Cancel while
// it waits or runs, or Retry once it failed in a way another try may mend.

import { el, icon } from './dom.js';
import { formatBytes } from './format.js';

export class UploadItem {
    /** What Cancel aborts ({ abort() }) while the file is under way; null otherwise. */
    transfer = null;
    cancelled = false;
    #fill;
    #progress;
    #message;
    #row;
    #cancel;
    #retry;

    /** `file` goes into `folder`; `onCancel(item)` and `onRetry(item)` answer its buttons. */
    constructor(file, folder, { onCancel, onRetry }) {
        this.file = file;
        this.folder = folder;
        this.#fill = el('div', { class: 'progress-fill' });
        this.#progress = el('div', {
            class: 'progress', role: 'progressbar', 'data-testid': 'upload-progress',
            'aria-label': `Upload of ${file.name}`, 'aria-valuemin': '0', 'aria-valuemax': '100', 'aria-valuenow': '0',
        }, [this.#fill]);
        this.#message = el('p', { class: 'upload-message', 'data-testid': 'upload-message', text: 'Waiting…' });
        this.#cancel = el('button', {
            type: 'button', class: 'btn btn-ghost btn-small', 'data-testid': 'upload-cancel',
            'aria-label': `Cancel upload of ${file.name}`, title: 'Cancel',
            onclick: () => onCancel(this),
        }, [icon('i-x')]);
        this.#retry = el('button', {
            type: 'button', class: 'btn btn-ghost btn-small', 'data-testid': 'upload-retry',
            'aria-label': `Retry upload of ${file.name}`, title: 'Retry',
            onclick: () => onRetry(this),
        }, [icon('i-refresh')]);
        this.#row = el('div', { class: 'upload-row' }, [
            el('span', { class: 'upload-name', title: file.name, text: file.name }),
            el('span', { class: 'upload-size', text: formatBytes(file.size) }),
            this.#cancel,
        ]);
        this.node = el('li', { class: 'upload-item', 'data-testid': 'upload-item', 'data-status': 'queued', 'data-name': file.name }, [
            this.#row,
            this.#progress,
            this.#message,
        ]);
    }

    #show(status, message) {
        this.node.dataset.status = status;
        this.#message.textContent = message;
    }

    #setProgress(percent) {
        this.#fill.style.width = `${percent}%`;
        this.#progress.setAttribute('aria-valuenow', String(Math.round(percent)));
    }

    /** Waiting again after Retry. */
    showQueued() {
        this.#retry.remove();
        this.#row.append(this.#cancel);
        this.#show('queued', 'Waiting…');
    }

    showStarted() {
        this.#show('uploading', 'Uploading…');
    }

    showSent(sent, total) {
        const percent = total > 0 ? (sent / total) * 100 : 100;
        this.#setProgress(percent);
        if (sent >= total) this.#show('processing', 'Saving…');
        else this.#show('uploading', `Uploading… ${Math.floor(percent)}%`);
    }

    showReconnecting() {
        this.#show('reconnecting', 'Reconnecting…');
    }

    /** Ends the item 'done' or 'error' with `message`; `retry` offers another try. */
    finish(status, message, { retry = false } = {}) {
        this.transfer = null;
        this.#show(status, message);
        this.#cancel.remove();
        if (status === 'done') this.#setProgress(100);
        if (retry) this.#row.append(this.#retry);
    }
}
