// The sharing page's resumable uploads in Chromium against the real binary: a large file chosen
// once finishes across a stop and start of the sharing server and across a reload of the page,
// and a refused one shows the server's words and a Retry button that works.
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import {
    isPortFree,
    launchBrowser,
    openSharingPage,
    pickSharingPort,
    startCaravell,
    startSharingServer,
    waitFor,
} from './harness.mjs';

const TEST_TIMEOUT_MS = 110000;
const UI_TIMEOUT_MS = 15000;
const FINISH_TIMEOUT_MS = 80000;
const LARGE_FILE_BYTES = 256 * 1024 * 1024;
// Slow enough that the upload still runs when the test acts, however fast the machine; lifted
// once the test has acted.
const THROTTLED_UPLOAD_BYTES_PER_SECOND = 2 * 1024 * 1024;
const ACT_AFTER_BYTES = 4 * 1024 * 1024;
const PLENTY_OF_STORAGE_GB = 4;
const MIB_AS_GB = 1 / 1024;

let browser;
let large; // { path, sha256 }: one source file on disk for the tests that need a large one

/// Writes `size` bytes of pseudo-random data to a temporary file; answers its path and sha256.
async function writeLargeFile(size) {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'caravell-large-'));
    const file = path.join(dir, 'holiday-video.bin');
    const hash = crypto.createHash('sha256');
    const out = fs.createWriteStream(file);
    const block = crypto.randomBytes(1024 * 1024);
    for (let written = 0; written < size; written += block.length) {
        // Each block differs, so a piece sent twice or skipped changes the hash.
        block.writeUInt32LE(written / block.length, 0);
        hash.update(block);
        if (!out.write(block)) {
            await new Promise((resolve) => out.once('drain', resolve));
        }
    }
    await new Promise((resolve, reject) => out.end((error) => (error ? reject(error) : resolve())));
    return { path: file, sha256: hash.digest('hex') };
}

async function sha256Of(file) {
    const hash = crypto.createHash('sha256');
    for await (const chunk of fs.createReadStream(file)) {
        hash.update(chunk);
    }
    return hash.digest('hex');
}

before(async () => {
    browser = await launchBrowser();
    large = await writeLargeFile(LARGE_FILE_BYTES);
});

after(async () => {
    await browser?.close();
    if (large) {
        fs.rmSync(path.dirname(large.path), { recursive: true, force: true });
    }
});

/// Bytes the server holds of unfinished resumable uploads, in the spool beside the store.
function partialBytes(programDir) {
    const dir = path.join(programDir, '.caravell-spool', 'resumable');
    if (!fs.existsSync(dir)) {
        return 0;
    }
    return fs.readdirSync(dir).filter((name) => name.endsWith('.part'))
        .reduce((sum, name) => sum + fs.statSync(path.join(dir, name)).size, 0);
}

/// The names of the files stored at the store root.
function storedNames(store) {
    return fs.readdirSync(store, { withFileTypes: true })
        .filter((entry) => entry.isFile()).map((entry) => entry.name);
}

/// Caps the page's upload speed through the DevTools protocol; answers a function that lifts it.
async function throttleUploads(page) {
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Network.enable');
    const conditions = { offline: false, latency: 0, downloadThroughput: -1 };
    await cdp.send('Network.emulateNetworkConditions',
        { ...conditions, uploadThroughput: THROTTLED_UPLOAD_BYTES_PER_SECOND });
    return () => cdp.send('Network.emulateNetworkConditions', { ...conditions, uploadThroughput: -1 });
}

/// The upload items as shown: { name, status, message, retry } (retry: a Retry button shows).
function uploadItems(page) {
    return page.$$eval('[data-testid=upload-item]', (items) => items.map((item) => ({
        name: item.dataset.name,
        status: item.dataset.status,
        message: item.querySelector('[data-testid=upload-message]').textContent,
        retry: item.querySelector('[data-testid=upload-retry]') !== null,
    })));
}

async function waitForUploadStatus(page, status, timeout = UI_TIMEOUT_MS) {
    await page.waitForFunction((wanted) => [...document.querySelectorAll('[data-testid=upload-item]')]
        .some((item) => item.dataset.status === wanted), status, { timeout });
}

/// A test with its own launcher, a running sharing server and a page on it; all end whatever
/// happens. `body` gets { caravell, page, url, store, uploadRequests }, where uploadRequests
/// lists the page's requests below /api/uploads as { method, offset }.
function resumableTest(name, storageLimitGb, body) {
    test(name, { timeout: TEST_TIMEOUT_MS }, async () => {
        const port = await pickSharingPort();
        const caravell = await startCaravell({
            config: {
                storage_limit_gb: storageLimitGb, file_expiration_hours: 0,
                max_upload_bytes: -1, bind_host: '127.0.0.1', port,
            },
        });
        const page = await browser.context.newPage();
        page.setDefaultTimeout(UI_TIMEOUT_MS);
        const uploadRequests = [];
        page.on('request', (request) => {
            if (new URL(request.url()).pathname.startsWith('/api/uploads')) {
                const offset = request.headers()['upload-offset'];
                uploadRequests.push({ method: request.method(), offset: offset && Number(offset) });
            }
        });
        try {
            const url = await startSharingServer(caravell);
            await openSharingPage(page, url);
            const store = path.join(caravell.dir, 'uploads');
            await body({ caravell, page, url, store, uploadRequests });
        } finally {
            await page.close().catch(() => {});
            await caravell.stop();
        }
    });
}

resumableTest('a large upload goes on by itself after the server is stopped and started again',
    PLENTY_OF_STORAGE_GB, async ({ caravell, page, url, store, uploadRequests }) => {
        const liftThrottle = await throttleUploads(page);
        await page.setInputFiles('#fileInput', large.path);
        await waitFor(() => partialBytes(caravell.dir) >= ACT_AFTER_BYTES,
            { timeoutMs: UI_TIMEOUT_MS, what: 'the first bytes to arrive' });

        assert.deepEqual(await caravell.api('POST', '/api/stop'), { success: true });
        const port = Number(new URL(url).port);
        await waitFor(() => isPortFree(port), { what: `port ${port} to be released` });
        await waitForUploadStatus(page, 'reconnecting');
        const [waiting] = await uploadItems(page);
        assert.deepEqual(waiting, {
            name: 'holiday-video.bin', status: 'reconnecting', message: 'Reconnecting…', retry: false,
        });

        const started = await caravell.api('POST', '/api/start');
        assert.equal(started.url, url, 'the freed port is taken again');
        await liftThrottle();
        await waitForUploadStatus(page, 'done', FINISH_TIMEOUT_MS);

        assert.deepEqual(await uploadItems(page), [{
            name: 'holiday-video.bin', status: 'done', message: 'Uploaded · 256 MB', retry: false,
        }]);
        const stored = storedNames(store);
        assert.equal(stored.length, 1, stored.join(', '));
        assert.match(stored[0], /^\d+_holiday-video\.bin$/);
        assert.equal(await sha256Of(path.join(store, stored[0])), large.sha256);
        // One upload created, continued after the break from where the server had got to.
        assert.equal(uploadRequests.filter((r) => r.method === 'POST').length, 1);
        const resumedAt = uploadRequests.filter((r) => r.method === 'PATCH').map((r) => r.offset);
        assert.ok(resumedAt.length >= 2 && resumedAt.at(-1) >= ACT_AFTER_BYTES,
            `PATCH offsets: ${resumedAt.join(', ')}`);
        assert.equal(partialBytes(caravell.dir), 0, 'nothing partial is left');
        await page.waitForSelector('[data-testid=file-row]');
    });

resumableTest('after a reload, the same file chosen again goes on from where it stopped',
    PLENTY_OF_STORAGE_GB, async ({ caravell, page, store, uploadRequests }) => {
        const dialogs = [];
        page.on('dialog', (dialog) => {
            dialogs.push(dialog.type());
            dialog.accept();
        });
        // Browsers only ask before leaving a page the user has interacted with.
        await page.click('#filterInput');
        const liftThrottle = await throttleUploads(page);
        await page.setInputFiles('#fileInput', large.path);
        await waitFor(() => partialBytes(caravell.dir) >= ACT_AFTER_BYTES,
            { timeoutMs: UI_TIMEOUT_MS, what: 'the first bytes to arrive' });

        await page.reload();
        assert.deepEqual(dialogs, ['beforeunload'], 'leaving while uploading asks first');
        assert.equal(await page.locator('[data-testid=upload-item]').count(), 0);
        await liftThrottle();
        const beforePick = uploadRequests.length;
        await page.setInputFiles('#fileInput', large.path);
        await waitForUploadStatus(page, 'done', FINISH_TIMEOUT_MS);

        const afterReload = uploadRequests.slice(beforePick);
        assert.deepEqual(afterReload.filter((r) => r.method === 'POST'), [],
            'no new upload is created');
        const firstPatch = afterReload.find((r) => r.method === 'PATCH');
        assert.ok(firstPatch && firstPatch.offset >= ACT_AFTER_BYTES && firstPatch.offset < LARGE_FILE_BYTES,
            `first PATCH after the reload: ${JSON.stringify(firstPatch)}`);
        const stored = storedNames(store);
        assert.equal(stored.length, 1, stored.join(', '));
        assert.equal(await sha256Of(path.join(store, stored[0])), large.sha256);
        // Done, the page forgets the upload: the same file chosen again is a new upload.
        const fingerprints = await page.evaluate(() => Object.keys(localStorage)
            .filter((key) => key.startsWith('tus::')));
        assert.deepEqual(fingerprints, []);
    });

resumableTest('a refused large file shows the server\'s words and its Retry button works',
    2 * MIB_AS_GB, async ({ page, store, uploadRequests }) => {
        // Under the resumable size, so it goes as a form; it leaves too little room for the next.
        const filler = { name: 'filler.txt', mimeType: 'text/plain', buffer: Buffer.alloc(900 * 1024, 'f') };
        const big = { name: 'big.bin', mimeType: 'application/octet-stream', buffer: Buffer.alloc(1536 * 1024, 'b') };
        await page.setInputFiles('#fileInput', [filler, big]);
        await page.waitForFunction(() => [...document.querySelectorAll('[data-testid=upload-item]')]
            .every((item) => ['done', 'error'].includes(item.dataset.status)));
        assert.deepEqual(await uploadItems(page), [
            { name: 'filler.txt', status: 'done', message: 'Uploaded · 900 KB', retry: false },
            {
                name: 'big.bin', status: 'error', retry: true,
                message: 'Storage is full. File big.bin cannot be uploaded.',
            },
        ]);
        // The page knew the room left: the file was refused before any request.
        assert.deepEqual(uploadRequests, [], 'nothing of it was sent');

        const fillerRow = page.locator('[data-testid=file-row]').filter({ hasText: 'filler.txt' });
        await fillerRow.locator('[data-testid=file-delete]').click();
        await page.click('#confirmOk');
        await fillerRow.waitFor({ state: 'detached' });
        await page.click('[data-testid=upload-retry]');
        await page.waitForFunction(() => document.querySelector('[data-testid=upload-item][data-name="big.bin"]')
            .dataset.status === 'done');
        const stored = storedNames(store);
        assert.equal(stored.length, 1, stored.join(', '));
        assert.match(stored[0], /^\d+_big\.bin$/);
        assert.equal(fs.statSync(path.join(store, stored[0])).size, big.buffer.length);
        assert.equal(await page.locator('[data-testid=upload-retry]').count(), 0);
    });
