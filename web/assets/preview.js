// The preview dialog: a file shown as image, video, audio, PDF or text, or a note that says why
// it cannot be, with the file's download, its link and "Open in new tab".

import * as api from './api.js';
import { copyText } from './clipboard.js';
import { $, el, icon } from './dom.js';
import { returnFocus } from './file_list.js';
import { KIND_ICONS, displayName, extensionOf, fileKind, formatBytes } from './format.js';
import { openInTab } from './open_tab.js';

const TEXT_PREVIEW_MAX_BYTES = 2 * 1024 * 1024;
const TEXT_PREVIEW_MAX_CHARS = 500_000;

/// The preview on screen: its requests stop when another opens or it closes.
let previewAbort = null;
let previewOpener = null;

/** Wires the dialog's own controls: Close, Escape and a click on the backdrop. */
export function setUpPreview() {
    const dialog = $('previewDialog');
    $('previewClose').addEventListener('click', () => dialog.close());
    dialog.addEventListener('close', onPreviewClosed);
    dialog.addEventListener('click', (event) => {
        if (event.target === event.currentTarget) dialog.close(); // A click on the backdrop.
    });
}

function previewNote(iconName, text, downloadLink) {
    const note = el('div', { class: 'preview-note', 'data-testid': 'preview-note' }, [
        icon(iconName), el('p', { text }),
    ]);
    if (downloadLink) {
        note.append(el('a', {
            class: 'btn btn-accent', href: downloadLink.url, download: downloadLink.name,
        }, [icon('i-download'), 'Download']));
    }
    return note;
}

/** Shows `file` of `folder`; `opener` gets the focus back when the preview closes. */
export function openPreview(file, folder, opener) {
    const dialog = $('previewDialog');
    const body = $('previewBody');
    const name = displayName(file);
    const kind = fileKind(name);
    const url = api.previewUrl(file, folder);
    const download = { url: api.downloadUrl(file, folder), name };

    previewAbort?.abort();
    previewAbort = new AbortController();
    previewOpener = opener ?? document.activeElement;

    $('previewTitle').textContent = name;
    $('previewMeta').textContent = `${formatBytes(Number(file.size) || 0)} · ${file.date_formatted ?? ''}`;
    $('previewDownload').href = download.url;
    $('previewDownload').setAttribute('download', name);
    $('previewCopy').onclick = () => copyText(new URL(download.url, location.href).href, 'Download link copied');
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
        const problem = await api.previewProblem(url, signal);
        if (signal.aborted) return;
        body.replaceChildren(problem ? previewNote('i-alert', problem)
            : previewNote('i-alert', 'This file cannot be shown here. Download it instead.', download));
    };

    if (kind === 'image') {
        body.append(el('img', { src: url, alt: name, 'data-testid': 'preview-image', onerror: failed }));
    } else if (kind === 'video') {
        body.append(el('video', { src: url, controls: true, preload: 'metadata', 'data-testid': 'preview-video', onerror: failed }));
    } else if (kind === 'audio') {
        body.append(el('audio', { src: url, controls: true, preload: 'metadata', 'data-testid': 'preview-audio', onerror: failed }));
    } else if (kind === 'pdf') {
        // A frame shows no error of its own that the page could see: ask the server first.
        api.previewProblem(url, signal).then((problem) => {
            if (signal.aborted) return;
            body.append(problem ? previewNote('i-alert', problem)
                : el('iframe', { src: url, title: name, 'data-testid': 'preview-pdf' }));
        });
    } else if (kind === 'text') {
        showText(file, url, download, signal);
    } else {
        body.append(previewNote(KIND_ICONS[kind], 'There is no preview for this kind of file.', download));
    }

    if (!dialog.open) dialog.showModal();
    $('previewClose').focus();
}

async function showText(file, url, download, signal) {
    const body = $('previewBody');
    if ((Number(file.size) || 0) > TEXT_PREVIEW_MAX_BYTES) {
        body.append(previewNote('i-text',
            `This file is too large to preview (${formatBytes(Number(file.size))}). Download it instead.`, download));
        return;
    }
    body.append(el('div', { class: 'preview-note' }, [
        el('div', { class: 'spinner', 'aria-hidden': 'true' }), el('p', { text: 'Loading…' }),
    ]));
    let bytes;
    try {
        bytes = await api.previewBytes(url, signal);
    } catch (error) {
        if (!signal.aborted) body.replaceChildren(previewNote('i-alert', error.message));
        return;
    }
    let text = new TextDecoder('utf-8').decode(bytes);
    if (signal.aborted) return;
    if (text.slice(0, 8000).includes('\u0000')) {
        body.replaceChildren(previewNote('i-file', 'This looks like a binary file. Download it instead.', download));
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
}

function onPreviewClosed() {
    previewAbort?.abort();
    previewAbort = null;
    $('previewBody').replaceChildren(); // Stops playing media and drops the PDF viewer.
    returnFocus(previewOpener);
    previewOpener = null;
}
