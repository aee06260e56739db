// The file list of the open folder: order and filter, the rows on screen, the keyboard within
// the list, and the selection with its bar of bulk actions.

import { $, el } from './dom.js';
import { SORT_ORDERS, orderFiles, repeatedNames } from './file_order.js';
import { fileRow, rowTimes } from './file_row.js';
import { displayName, plural } from './format.js';
import { Selection } from './selection.js';
import { VirtualRows } from './virtual_rows.js';

export class FileList {
    #actions;
    #expirySeconds;
    #selection = new Selection();
    #files = [];
    #rows;

    /**
     * `actions` = { downloadUrl(file), onPreview(file, opener), onDelete(file, opener),
     * onDeleteSelected(files), onDownloadSelected(files) }.
     */
    constructor(actions, { expirySeconds }) {
        this.#actions = actions;
        this.#expirySeconds = expirySeconds;
        this.#rows = new VirtualRows($('fileList'), {
            keyOf: (item) => item.file.name,
            signatureOf: (item) => this.#signatureOf(item),
            renderRow: (item) => this.#renderRow(item),
            updateRow: (node, item) => this.#updateRow(node, item),
            onRowKey: (event, item, node) => this.#onRowKey(event, item, node),
        });
        $('sortSelect').append(...SORT_ORDERS.map(({ key, label }) => el('option', { value: key, text: label })));
        $('selectAll').addEventListener('click', () => {
            this.#selection.toggleAll(this.#shownNames());
            this.#showSelection();
        });
        $('clearSelectionBtn').addEventListener('click', () => {
            this.#selection.clear();
            this.#showSelection();
        });
        $('deleteSelectedBtn').addEventListener('click', () => actions.onDeleteSelected(this.#selectedFiles()));
        $('downloadSelectedBtn').addEventListener('click', () => actions.onDownloadSelected(this.#selectedFiles()));
    }

    /** Shows `files` filtered and sorted; answers how many are shown. */
    show(files, { sort, filter }) {
        this.#files = files;
        const repeated = repeatedNames(files);
        const shown = orderFiles(files, sort, filter);
        this.#selection.keepOnly(new Set(files.map((file) => file.name)));
        this.#rows.setItems(shown.map((file) => ({ file, repeated: repeated.has(displayName(file)) })));
        this.#showSelection();
        return shown.length;
    }

    /** Draws again the rows whose times read differently now ("just now", "5 min ago"). */
    redrawTimes() {
        this.#rows.layout();
    }

    /** Empties the list and forgets the selection (another folder, or nothing to show). */
    clear() {
        this.#files = [];
        this.#selection.clear();
        this.#rows.clear();
        this.#showSelection();
    }

    #signatureOf({ file, repeated }) {
        const { when, expiry } = rowTimes(file, { repeated, expirySeconds: this.#expirySeconds() });
        return [file.size, file.date, repeated, when, expiry].join('|');
    }

    #renderRow({ file, repeated }) {
        return fileRow(file, {
            repeated,
            expirySeconds: this.#expirySeconds(),
            actions: { ...this.#actions, onSelectClick: (clicked, event) => this.#onSelectClick(clicked, event) },
        });
    }

    #updateRow(node, { file }) {
        const selected = this.#selection.has(file.name);
        node.setAttribute('aria-selected', String(selected));
        node.querySelector('[data-testid=file-select]').checked = selected;
    }

    #onSelectClick(file, event) {
        if (event.shiftKey) this.#selection.extendTo(file.name, this.#shownNames());
        else this.#selection.toggle(file.name);
        this.#showSelection();
    }

    #onRowKey(event, { file }, node) {
        if (event.key === 'Enter') {
            this.#actions.onPreview(file, node);
        } else if (event.key === 'Delete') {
            this.#actions.onDelete(file, node);
        } else if (event.key === ' ') {
            if (event.shiftKey) this.#selection.extendTo(file.name, this.#shownNames());
            else this.#selection.toggle(file.name);
            this.#showSelection();
        } else {
            return;
        }
        event.preventDefault();
    }

    #shownNames() {
        return this.#rows.items.map((item) => item.file.name);
    }

    // Selected files hidden by the filter stay selected, and count.
    #selectedFiles() {
        return this.#files.filter((file) => this.#selection.has(file.name));
    }

    #showSelection() {
        this.#rows.updateRows();
        const shown = this.#shownNames();
        const selectedShown = shown.filter((name) => this.#selection.has(name)).length;
        const selectAll = $('selectAll');
        selectAll.checked = shown.length > 0 && selectedShown === shown.length;
        selectAll.indeterminate = selectedShown > 0 && selectedShown < shown.length;
        selectAll.disabled = shown.length === 0;
        const count = this.#selection.size;
        $('selectionBar').hidden = count === 0;
        $('selectionCount').textContent = count === 0 ? '' : `${plural(count, 'file')} selected`;
    }
}

/**
 * Gives the focus back to `node`, which opened a dialog that has closed; or, when `node` was in
 * a row that the list drew anew meanwhile (what the row says changed), to the row in its place.
 */
export function returnFocus(node) {
    const target = node?.isConnected ? node : rowReplacing(node);
    if (target && typeof target.focus === 'function') target.focus();
}

function rowReplacing(node) {
    const stored = node?.closest?.('[data-testid=file-row]')?.dataset.name;
    if (stored === undefined) return null;
    return $('fileList').querySelector(`[data-testid=file-row][data-name="${CSS.escape(stored)}"]`);
}
