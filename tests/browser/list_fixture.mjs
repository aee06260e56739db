// What the file-list tests share: a sharing page over a store filled on disk beforehand, and
// reading the list as the page shows it (only the rows near the screen exist).
import fs from 'node:fs';
import path from 'node:path';
import { sharedBrowser, sharingTest } from './sharing_session.mjs';

/// Ten thousand rows take a while to write and draw on a slow machine.
const TEST_TIMEOUT_MS = 120000;

const browser = sharedBrowser();

/// Writes one file into the store as an upload leaves it: "<unix seconds>_<name>", modified then.
export function storeFile(store, { seconds, name, bytes = `${name}\n` }) {
    fs.mkdirSync(store, { recursive: true });
    const file = path.join(store, `${seconds}_${name}`);
    fs.writeFileSync(file, bytes);
    fs.utimesSync(file, seconds, seconds);
    return `${seconds}_${name}`;
}

/// A test with its own program and sharing server, whose store `fill(store)` fills before the
/// start, and a page on it at `viewport`. `body` gets { page, url, store, problems }.
export function listTest(name, { fill, viewport = { width: 1280, height: 800 } }, body) {
    sharingTest(name, {
        browser, viewport, timeout: TEST_TIMEOUT_MS,
        prepare: (dir) => fill(path.join(dir, 'uploads')),
    }, body);
}

/// The rows in the page, in list order: { stored, name, index, selected }.
export function renderedRows(page) {
    return page.$$eval('[data-testid=file-row]', (rows) => rows
        .map((row) => ({
            stored: row.dataset.name,
            name: row.querySelector('[data-testid=file-name]').textContent,
            index: Number(row.getAttribute('aria-rowindex')),
            selected: row.getAttribute('aria-selected') === 'true',
        }))
        .sort((a, b) => a.index - b.index));
}

/// The stored name of the focused row, or null when the focus is not on a row.
export function focusedRow(page) {
    return page.evaluate(() => {
        const node = document.activeElement;
        return node?.getAttribute('role') === 'row' ? node.dataset.name : null;
    });
}

/// Waits until the row of `stored` has the focus: a dialog gives it back with its close event,
/// a moment after it closed.
export function focusReturnsTo(page, stored) {
    return page.waitForFunction((name) => {
        const node = document.activeElement;
        return node?.getAttribute('role') === 'row' && node.dataset.name === name;
    }, stored);
}
