// One row of the file list: checkbox, kind icon, name, size, date and the row's buttons.

import { el, icon } from './dom.js';
import { nameParts } from './names.js';
import { KIND_ICONS, displayName, fileKind, formatBytes, relativeDate, shortDuration, uploadTime } from './format.js';

/** What a row says about its file's times; the row is drawn again when this changes. */
export function rowTimes(file, { repeated, expirySeconds }) {
    let expiry = '';
    if (expirySeconds > 0 && Number.isFinite(file.date)) {
        const left = file.date + expirySeconds - Date.now() / 1000;
        expiry = left > 0 ? `${shortDuration(left)}\u00a0left` : 'expiring';
    }
    return { when: repeated ? uploadTime(file) : relativeDate(file), expiry };
}

/**
 * The row of `file`. A `repeated` name (several files carry it) shows its upload time to the
 * second, in the text and in every control's name, so the rows can be told apart.
 * `actions` = { downloadUrl(file), onPreview(file, opener), onDelete(file, opener),
 * onSelectClick(file, event) }.
 */
export function fileRow(file, { repeated, expirySeconds, actions }) {
    const name = displayName(file);
    const kind = fileKind(name);
    const size = formatBytes(Number(file.size) || 0);
    const { when, expiry } = rowTimes(file, { repeated, expirySeconds });
    const which = repeated ? `${name}, uploaded ${uploadTime(file)}` : name;
    const dateTitle = `Uploaded ${file.date_formatted ?? ''}${expiry ? ` · deleted automatically in ${expiry.replace('\u00a0left', '')}` : ''}`;

    return el('li', {
        class: 'file-row', role: 'row', 'data-testid': 'file-row', 'data-name': file.name, tabindex: '-1',
    }, [
        el('span', { class: 'file-check', role: 'gridcell' }, [
            el('input', {
                type: 'checkbox', class: 'file-select', 'data-testid': 'file-select', tabindex: '-1',
                'aria-label': `Select ${which}`, onclick: (event) => actions.onSelectClick(file, event),
            }),
        ]),
        el('span', { class: 'file-icon', 'data-kind': kind, 'aria-hidden': 'true' }, [icon(KIND_ICONS[kind])]),
        el('div', { class: 'file-main', role: 'gridcell' }, [
            el('button', {
                type: 'button', class: 'file-name', 'data-testid': 'file-name', title: name,
                tabindex: '-1', 'aria-label': repeated ? which : null,
                onclick: (event) => actions.onPreview(file, event.currentTarget),
            }, nameParts(name)),
            el('span', { class: 'file-sub', text: [size, when, expiry].filter(Boolean).join(' · ') }),
        ]),
        el('span', { class: 'file-size', role: 'gridcell', 'data-testid': 'file-size', text: size }),
        el('span', { class: 'file-date', role: 'gridcell', 'data-testid': 'file-date', title: dateTitle }, [
            el('time', { datetime: Number.isFinite(file.date) ? new Date(file.date * 1000).toISOString() : null, text: when }),
            expiry ? el('span', { class: 'file-expiry', text: ` · ${expiry}` }) : null,
        ]),
        el('div', { class: 'file-actions', role: 'gridcell' }, [
            el('button', {
                type: 'button', class: 'btn btn-secondary btn-small', 'data-testid': 'file-preview',
                'aria-label': `Preview ${which}`, title: 'Preview', tabindex: '-1',
                onclick: (event) => actions.onPreview(file, event.currentTarget),
            }, [icon('i-eye')]),
            el('a', {
                class: 'btn btn-secondary btn-small', 'data-testid': 'file-download', href: actions.downloadUrl(file),
                download: name, 'aria-label': `Download ${which}`, title: 'Download', tabindex: '-1',
            }, [icon('i-download')]),
            el('button', {
                type: 'button', class: 'btn btn-danger-outline btn-small', 'data-testid': 'file-delete',
                'aria-label': `Delete ${which}`, title: 'Delete', tabindex: '-1',
                onclick: (event) => actions.onDelete(file, event.currentTarget),
            }, [icon('i-trash')]),
        ]),
    ]);
}
