// A sharing page to test against: a launcher of its own, its sharing server started, and a
// page of a shared browser opened on it.
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import {
    launchBrowser, openSharingPage, pickSharingPort, startCaravell, startSharingServer,
} from './harness.mjs';

export const TEST_TIMEOUT_MS = 90000;
export const UI_TIMEOUT_MS = 15000;

/// Settings of the tests' servers; `config` in sharingTest's options adds to or overrides them.
const BASE_CONFIG = {
    storage_limit_gb: 1, file_expiration_hours: 0, max_upload_bytes: -1, bind_host: '127.0.0.1',
};

/// One browser for the tests of a file: started before the first, closed after the last.
/// Answers a getter of it.
export function sharedBrowser() {
    let browser;
    before(async () => {
        browser = await launchBrowser();
    });
    after(async () => {
        await browser?.close();
    });
    return () => browser;
}

/// A test that ends its launcher and page whatever happens. `options`: `browser` (a getter of
/// the browser, as sharedBrowser answers), `config`, `prepare(dir)` to shape the program's
/// folder before it starts, `viewport` and `colorScheme` of the page before it opens, and
/// `timeout` when the test needs longer than most. `body` gets
/// { caravell, page, url, store, problems, t }, where `problems` collects console errors and
/// uncaught page errors and `t` is node:test's context.
export function sharingTest(name, options, body) {
    test(name, { timeout: options.timeout ?? TEST_TIMEOUT_MS }, async (t) => {
        const port = await pickSharingPort();
        const caravell = await startCaravell({
            config: { ...BASE_CONFIG, port, ...options.config },
            prepare: options.prepare,
        });
        const page = await options.browser().context.newPage();
        page.setDefaultTimeout(UI_TIMEOUT_MS);
        if (options.viewport) await page.setViewportSize(options.viewport);
        if (options.colorScheme) await page.emulateMedia({ colorScheme: options.colorScheme });
        const problems = [];
        page.on('console', (message) => {
            if (message.type() === 'error') problems.push(`console: ${message.text()}`);
        });
        page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
        try {
            const url = await startSharingServer(caravell);
            await openSharingPage(page, url);
            const store = path.join(caravell.dir, 'uploads');
            await body({ caravell, page, url, store, problems, t });
        } finally {
            await page.close().catch(() => {});
            await caravell.stop();
        }
    });
}

/// The stored name of a file uploaded `secondsAgo` seconds ago.
export function storedName(name, secondsAgo = 0) {
    return `${Math.floor(Date.now() / 1000) - secondsAgo}_${name}`;
}

/// Puts `folders` and `files` ([display name, seconds since its upload, content]) into the store
/// of the program's folder `dir`; a file without content holds its own name.
export function fillStore(dir, { folders = [], files = [] }) {
    const store = path.join(dir, 'uploads');
    fs.mkdirSync(store, { recursive: true });
    for (const folder of folders) fs.mkdirSync(path.join(store, folder));
    for (const [name, secondsAgo = 0, content = `${name}\n`] of files) {
        const file = path.join(store, storedName(name, secondsAgo));
        fs.writeFileSync(file, content);
        const when = new Date(Date.now() - secondsAgo * 1000);
        fs.utimesSync(file, when, when);
    }
}
