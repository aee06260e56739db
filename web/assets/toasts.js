// Short notes in the corner that say how an action went, and leave by themselves.

import { $, el } from './dom.js';

const TOAST_MS = 4500;
/// An error stays longer: it may need reading twice.
const ERROR_EXTRA_MS = 2000;
const LEAVING_MS = 300;
const MAX_SHOWN = 4;

/** Shows `message`; `type` is 'success' or 'error'. */
export function toast(message, type = 'success') {
    const node = el('div', { class: 'toast', 'data-testid': 'toast', 'data-type': type }, [
        el('span', { class: 'toast-badge', 'aria-hidden': 'true', text: type === 'error' ? '✕' : '✓' }),
        el('span', { class: 'toast-text', text: message }),
    ]);
    const box = $('toasts');
    box.append(node);
    while (box.children.length > MAX_SHOWN) box.firstElementChild.remove();
    setTimeout(() => {
        node.classList.add('is-leaving');
        setTimeout(() => node.remove(), LEAVING_MS);
    }, type === 'error' ? TOAST_MS + ERROR_EXTRA_MS : TOAST_MS);
}
