// "Open on another device": the addresses where this page can be opened, each with its QR code
// to scan with a phone, and what the server's bind host means for who can open them.
import * as api from './api.js';
import { copyText } from './clipboard.js';
import { el, icon } from './dom.js';
import { qrSvg } from './qr.js';

const LOCAL_ONLY_NOTE = 'Other devices cannot open this address: the server listens on this computer only. ' +
    'To share with a phone or another computer, choose 0.0.0.0 as the bind host in the launcher’s ' +
    'settings and start sharing again.';
const OPEN_WARNING = 'Anyone on this network who opens one of these addresses can upload and delete files here.';
const NO_ADDRESS = 'This computer has no network address that other devices could use.';

function addressItem(address) {
    return el('li', { class: 'address-item', 'data-testid': 'address-item' }, [
        el('div', { class: 'address-qr', 'data-testid': 'address-qr' }, [
            qrSvg(address.qr, `QR code of ${address.url}`),
        ]),
        el('div', { class: 'address-line' }, [
            el('code', { class: 'address-url', 'data-testid': 'address-url', text: address.url }),
            el('button', {
                type: 'button', class: 'btn btn-secondary', 'data-testid': 'address-copy',
                'aria-label': `Copy ${address.url}`,
                onclick: () => copyText(address.url, 'Address copied'),
            }, [icon('i-link'), 'Copy']),
        ]),
    ]);
}

function note(kind, text) {
    return el('p', { class: `addresses-note is-${kind}`, 'data-testid': 'addresses-note', 'data-kind': kind }, [
        icon('i-alert'), el('span', { text }),
    ]);
}

// The note comes first: on a phone the list may run below the screen.
function render(body, answer) {
    const nodes = [];
    if (answer.local_only) nodes.push(note('local', LOCAL_ONLY_NOTE));
    else if (answer.addresses.length > 0) nodes.push(note('open', OPEN_WARNING));
    if (answer.addresses.length > 0) {
        nodes.push(el('ul', { class: 'address-list', 'data-testid': 'address-list' },
            answer.addresses.map(addressItem)));
    } else {
        nodes.push(el('p', { class: 'addresses-empty', text: NO_ADDRESS }));
    }
    body.replaceChildren(...nodes);
}

/** Wires the header's button and the dialog. */
export function setUpAddresses() {
    const dialog = document.getElementById('addressesDialog');
    const body = document.getElementById('addressesBody');
    let loads = 0;
    document.getElementById('addressesBtn').addEventListener('click', async () => {
        const load = ++loads;
        body.dataset.state = 'loading';
        body.replaceChildren(el('div', { class: 'spinner', 'aria-hidden': 'true' }));
        dialog.showModal();
        try {
            const answer = await api.shareAddresses();
            if (load !== loads) return;
            render(body, answer);
            body.dataset.state = 'ready';
        } catch (error) {
            if (load !== loads) return;
            body.replaceChildren(el('p', {
                class: 'addresses-error', text: `The addresses could not be loaded. ${error.message}`,
            }));
            body.dataset.state = 'error';
        }
    });
    document.getElementById('addressesClose').addEventListener('click', () => dialog.close());
    dialog.addEventListener('click', (event) => {
        if (event.target === dialog) dialog.close(); // A click on the backdrop.
    });
}
