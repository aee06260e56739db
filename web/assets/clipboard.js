// Copying a link or an address for the person to paste elsewhere.

import { el } from './dom.js';
import { toast } from './toasts.js';

/** Copies `text` and says so with `done`; where nothing can be copied, shows the text instead. */
export async function copyText(text, done) {
    try {
        await navigator.clipboard.writeText(text);
        toast(done);
        return;
    } catch {
        // The clipboard API needs a secure context; plain http on a LAN address is not one.
    }
    const area = el('textarea', { class: 'visually-hidden', readonly: true });
    area.value = text;
    document.body.append(area);
    area.select();
    const copied = document.execCommand('copy');
    area.remove();
    if (copied) toast(done);
    else toast(`Copy this link: ${text}`, 'error');
}
