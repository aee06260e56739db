// Uploads from the page: files chosen, dropped or pasted wait in a queue and go one after
// another, so each file gets its own progress and its own answer, and each measure of the room
// left sees the files uploaded before it.

import { $ } from './dom.js';
import { setUpDropUpload } from './drop_upload.js';
import { plural } from './format.js';
import { setUpPasteUpload } from './paste.js';
import { toast } from './toasts.js';
import { refusalBeforeSending, roomRefusal } from './upload_checks.js';
import { UploadItem } from './upload_item.js';
import { CANCELLED, sendFile } from './upload_transfers.js';

/**
 * Wires the upload controls, drops on the window and pastes. `page` = { state: the page's state
 * (read: folder, limitBytes), measureRoom(): resolves to the bytes a new upload may take, or
 * null when unknown, refreshList() }.
 */
export function setUpUploads(page) {
    const queue = new UploadQueue(page);
    $('uploadBtn').addEventListener('click', () => $('fileInput').click());
    $('fileInput').addEventListener('change', (event) => {
        queue.add([...event.target.files]);
        event.target.value = ''; // The same file can be chosen again.
    });
    $('clearUploadsBtn').addEventListener('click', clearFinished);
    window.addEventListener('beforeunload', (event) => {
        if (!queue.running) return;
        event.preventDefault();
        event.returnValue = ''; // What browsers before the standard's preventDefault() look for.
    });
    setUpDropUpload((files, folders) => queue.add(files, folders));
    setUpPasteUpload((files) => queue.add(files));
}

function clearFinished() {
    for (const node of [...$('uploadList').children]) {
        if (node.dataset.status === 'done' || node.dataset.status === 'error') node.remove();
    }
    $('uploadSummary').textContent = '';
    $('uploadSummaryBar').hidden = $('uploadList').children.length === 0;
}

class UploadQueue {
    #page;
    #queue = [];
    #running = false;
    #batch = { done: 0, failed: 0 };

    constructor(page) {
        this.#page = page;
    }

    /** Whether files are still being sent or waiting. */
    get running() {
        return this.#running;
    }

    /** Uploads `files` into the open folder; `skippedFolders` names folders that were dropped,
     *  which cannot be uploaded themselves. */
    add(files, skippedFolders = []) {
        for (const folderName of skippedFolders) {
            toast(`“${folderName}” is a folder; choose the files inside it instead.`, 'error');
        }
        const { state } = this.#page;
        const list = $('uploadList');
        for (const file of files) {
            const item = new UploadItem(file, state.folder, {
                onCancel: (cancelled) => this.#cancel(cancelled),
                onRetry: (retried) => this.#retry(retried),
            });
            list.append(item.node);
            const refusal = refusalBeforeSending(file, state.limitBytes);
            if (refusal) this.#finish(item, { status: 'error', message: refusal });
            else this.#queue.push(item);
        }
        $('uploadSummaryBar').hidden = list.children.length === 0;
        this.#pump();
    }

    async #pump() {
        if (this.#running) return;
        this.#running = true;
        while (this.#queue.length > 0) {
            const item = this.#queue.shift();
            if (item.cancelled) continue;
            // The room left is measured afresh: files uploaded meanwhile, here or elsewhere, took
            // some. Deleting files makes room again, so the refusal keeps its Retry button.
            const noRoom = roomRefusal(item.file, await this.#page.measureRoom());
            if (item.cancelled) continue; // Cancelled while the room was measured: already finished.
            if (noRoom) {
                this.#finish(item, { status: 'error', message: noRoom, retry: true });
                continue;
            }
            item.showStarted();
            const result = await sendFile(item);
            this.#finish(item, result);
            if (result.status === 'done' && item.folder === this.#page.state.folder) this.#page.refreshList();
        }
        this.#running = false;
        const { done, failed } = this.#batch;
        if (done + failed > 0) {
            $('uploadSummary').textContent = failed === 0
                ? `${plural(done, 'file')} uploaded.`
                : `${done} of ${plural(done + failed, 'file')} uploaded, ${failed} failed.`;
        }
        this.#batch = { done: 0, failed: 0 };
        this.#page.refreshList();
    }

    #finish(item, { status, message, retry = false }) {
        item.finish(status, message, { retry });
        if (status === 'done') this.#batch.done += 1;
        else this.#batch.failed += 1;
        $('uploadSummary').textContent = status === 'done' ? `Uploaded ${item.file.name}` : message;
    }

    #cancel(item) {
        item.cancelled = true;
        if (item.transfer) {
            item.transfer.abort(); // The transfer ends as cancelled, and the queue finishes it.
            return;
        }
        const index = this.#queue.indexOf(item);
        if (index >= 0) this.#queue.splice(index, 1);
        this.#finish(item, CANCELLED);
    }

    #retry(item) {
        item.showQueued();
        this.#queue.push(item);
        this.#pump();
    }
}
