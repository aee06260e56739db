// The question asked before anything is deleted or discarded.

import { $ } from './dom.js';
import { returnFocus } from './file_list.js';

/** Asks `title` with `text`, `ok` naming the action; answers whether the person agreed. The
 *  focus goes back to where it was when the dialog closes. */
export function confirmAction({ title, text, ok = 'Delete' }) {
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
            returnFocus(opener);
            resolve(dialog.returnValue === 'ok');
        }, { once: true });
    });
}
