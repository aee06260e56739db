// Files dropped anywhere on the window are uploaded like chosen ones; while files are dragged
// over it, an overlay says where they will go.

import { $ } from './dom.js';

function hasFiles(event) {
    return [...(event.dataTransfer?.types ?? [])].includes('Files');
}

function showDropOverlay(visible) {
    $('dropOverlay').hidden = !visible;
    document.body.classList.toggle('is-dragging', visible);
}

/** The files of a drop, and the names of the folders in it (a folder itself is not uploaded). */
function droppedFiles(dataTransfer) {
    const files = [];
    const folders = [];
    const items = [...(dataTransfer.items ?? [])];
    if (items.length === 0 || typeof items[0].webkitGetAsEntry !== 'function') {
        return { files: [...dataTransfer.files], folders };
    }
    for (const item of items) {
        if (item.kind !== 'file') continue;
        const entry = item.webkitGetAsEntry();
        const file = item.getAsFile();
        if (entry?.isDirectory) folders.push(entry.name);
        else if (file) files.push(file);
    }
    return { files, folders };
}

/** Hands the files of every drop to `addFiles(files, folderNames)`. */
export function setUpDropUpload(addFiles) {
    // Entering a child element enters before the parent is left: count, so the overlay stays.
    let dragDepth = 0;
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
        const { files, folders } = droppedFiles(event.dataTransfer);
        addFiles(files, folders);
    });
}
