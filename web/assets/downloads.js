// Several downloads started from one click.

import { el } from './dom.js';

// Chromium drops or asks about downloads started in the same instant; a short pause between
// them lets each one through.
const PAUSE_MS = 700;

/** Downloads each { url, name } in turn through a link, as a click on its download button would. */
export async function downloadOneByOne(links) {
    for (const [index, { url, name }] of links.entries()) {
        if (index > 0) await new Promise((resolve) => setTimeout(resolve, PAUSE_MS));
        const link = el('a', { href: url, download: name, hidden: true });
        document.body.append(link);
        link.click();
        link.remove();
    }
}
