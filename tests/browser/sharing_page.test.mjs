// The sharing page in Chromium against the real binary: uploads (chosen, pasted, dropped),
// listing, preview, folders, a folder's zip, deletes, the storage bar, keyboard use, hostile
// names, and a server that goes away and returns.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import {
    isPortFree,
    launchBrowser,
    openSharingPage,
    pickSharingPort,
    screenshotDir,
    startCaravell,
    startSharingServer,
    waitFor,
} from './harness.mjs';

const TEST_TIMEOUT_MS = 90000;
const UI_TIMEOUT_MS = 15000;
// 2^-10 GB is exactly 1 MiB, so the quota reads "1 MB" and percentages are easy to follow.
const STORAGE_LIMIT_GB = 0.0009765625;
const STORAGE_LIMIT_BYTES = 1048576;

let browser;

before(async () => {
    browser = await launchBrowser();
});

after(async () => {
    await browser?.close();
});

/// Text of exactly `size` bytes made of numbered, readable lines.
function textOfSize(size, title) {
    let text = `${title}\n\n`;
    for (let line = 1; text.length < size; ++line) {
        text += `${String(line).padStart(3, '0')}: the quick brown fox jumps over the lazy dog.\n`;
    }
    return text.slice(0, size - 1) + '\n';
}

/// A colourful PNG drawn by the browser itself, as bytes.
async function makePng(page, width, height) {
    const bytes = await page.evaluate(async ([w, h]) => {
        const canvas = new OffscreenCanvas(w, h);
        const g = canvas.getContext('2d');
        const gradient = g.createLinearGradient(0, 0, w, h);
        gradient.addColorStop(0, '#4f46e5');
        gradient.addColorStop(1, '#06b6d4');
        g.fillStyle = gradient;
        g.fillRect(0, 0, w, h);
        g.fillStyle = '#fde047';
        g.beginPath();
        g.arc(w * 0.75, h * 0.3, h * 0.15, 0, Math.PI * 2);
        g.fill();
        const blob = await canvas.convertToBlob({ type: 'image/png' });
        return [...new Uint8Array(await blob.arrayBuffer())];
    }, [width, height]);
    return Buffer.from(bytes);
}

/// The store's files of one folder ('' is the store root): { storedName: size }.
function storedFiles(store, folder = '') {
    const dir = path.join(store, folder);
    if (!fs.existsSync(dir)) {
        return {};
    }
    return Object.fromEntries(fs.readdirSync(dir, { withFileTypes: true })
        .filter((entry) => entry.isFile())
        .map((entry) => [entry.name, fs.statSync(path.join(dir, entry.name)).size]));
}

function storeBytes(store) {
    let total = 0;
    for (const folder of ['', ...fs.readdirSync(store, { withFileTypes: true })
        .filter((entry) => entry.isDirectory()).map((entry) => entry.name)]) {
        total += Object.values(storedFiles(store, folder)).reduce((a, b) => a + b, 0);
    }
    return total;
}

/// A test with its own launcher, a running sharing server and a page on it; all end whatever
/// happens. `body` gets { caravell, page, url, store, problems }, where `problems` collects
/// console errors and uncaught page errors.
function sharingTest(name, options, body) {
    test(name, { timeout: TEST_TIMEOUT_MS }, async () => {
        const port = await pickSharingPort();
        const caravell = await startCaravell({
            config: {
                storage_limit_gb: STORAGE_LIMIT_GB, file_expiration_hours: 0,
                max_upload_bytes: -1, bind_host: '127.0.0.1', port,
            },
            prepare: options.prepare,
        });
        const page = await browser.context.newPage();
        page.setDefaultTimeout(UI_TIMEOUT_MS);
        const problems = [];
        page.on('console', (message) => {
            if (message.type() === 'error') {
                problems.push(`console: ${message.text()}`);
            }
        });
        page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
        try {
            const url = await startSharingServer(caravell);
            await openSharingPage(page, url);
            const store = path.join(caravell.dir, 'uploads');
            await body({ caravell, page, url, store, problems });
        } finally {
            await page.close().catch(() => {});
            await caravell.stop();
        }
    });
}

/// Chooses `files` ({ name, mimeType, buffer }) through the file input and waits until every
/// new upload item has finished; answers their { name, status, message }.
async function uploadThroughInput(page, files) {
    const before = await page.locator('[data-testid=upload-item]').count();
    await page.setInputFiles('#fileInput', files);
    await page.waitForFunction((count) => {
        const items = [...document.querySelectorAll('[data-testid=upload-item]')];
        return items.length >= count &&
            items.every((item) => ['done', 'error'].includes(item.dataset.status));
    }, before + files.length);
    return page.$$eval('[data-testid=upload-item]', (items, count) => items.slice(count)
        .map((item) => ({
            name: item.dataset.name,
            status: item.dataset.status,
            message: item.querySelector('[data-testid=upload-message]').textContent,
        })), before);
}

/// The file rows as shown: { stored, name, size }, top to bottom.
function fileRows(page) {
    return page.$$eval('[data-testid=file-row]', (rows) => rows.map((row) => ({
        stored: row.dataset.name,
        name: row.querySelector('[data-testid=file-name]').textContent,
        size: row.querySelector('[data-testid=file-size]').textContent,
    })));
}

/// The row of one stored file.
function rowOf(page, stored) {
    return page.locator(`[data-testid=file-row][data-name="${stored.replace(/["\\]/g, '\\$&')}"]`);
}

/// Waits until the list shows exactly `names` (display names, in any order).
async function expectListed(page, names) {
    const wanted = [...names].sort();
    await waitFor(async () => {
        const shown = (await fileRows(page)).map((row) => row.name).sort();
        return JSON.stringify(shown) === JSON.stringify(wanted);
    }, { timeoutMs: UI_TIMEOUT_MS, what: `the list to show ${JSON.stringify(wanted)}` });
}

/// The storage figures as shown, once they agree with `usedBytes` on disk.
async function expectStorage(page, usedBytes) {
    const percent = Math.round((usedBytes / STORAGE_LIMIT_BYTES) * 1000) / 10;
    await page.waitForFunction((value) =>
        document.getElementById('storageBar').getAttribute('aria-valuenow') === value,
    String(percent));
    // The fill slides to its new width; measure it once it has arrived.
    await page.waitForFunction(() =>
        document.getElementById('storageFill').getAnimations().length === 0);
    const shown = await page.evaluate(() => ({
        used: document.getElementById('storageUsed').textContent,
        total: document.getElementById('storageTotal').textContent,
        fill: document.getElementById('storageFill').getBoundingClientRect().width /
            document.getElementById('storageBar').getBoundingClientRect().width * 100,
        detail: document.getElementById('storageDetail').textContent,
    }));
    // Anything stored shows at least a sliver of 1 %.
    const expectedFill = usedBytes > 0 ? Math.max(percent, 1) : 0;
    assert.ok(Math.abs(shown.fill - expectedFill) < 0.5,
        `the bar is ${shown.fill}% full, not ${expectedFill}%`);
    return shown;
}

async function confirmDelete(page) {
    await page.waitForSelector('#confirmDialog[open]');
    await page.click('#confirmOk');
    await page.waitForSelector('#confirmDialog:not([open])', { state: 'attached' });
}

async function expectToast(page, text) {
    await page.waitForFunction((expected) => [...document.querySelectorAll('[data-testid=toast]')]
        .some((node) => node.querySelector('.toast-text').textContent === expected), text);
}

/// Screenshots at desktop and phone widths, of the whole page or, with a dialog open, of what
/// the screen shows (the backdrop covers the screen, not the whole page); at neither width may
/// anything stick out sideways.
async function screenshots(page, name, { fullPage = true } = {}) {
    const dir = screenshotDir();
    for (const [width, height] of [[1280, 900], [390, 844]]) {
        await page.setViewportSize({ width, height });
        await page.waitForTimeout(250);
        const overflow = await page.evaluate(() =>
            document.documentElement.scrollWidth - document.documentElement.clientWidth);
        assert.ok(overflow <= 0, `${name} at ${width} px is ${overflow} px too wide`);
        await page.screenshot({ path: path.join(dir, `sharing-${name}-${width}.png`), fullPage });
    }
    await page.setViewportSize({ width: 1280, height: 900 });
}

sharingTest('two files uploaded through the input are listed, previewed and counted', {},
    async ({ page, store, problems }) => {
        assert.equal(await page.title(), 'Caravell — Shared Files');
        assert.equal(await page.textContent('#expiryLabel'), 'disabled');
        assert.equal(await page.textContent('#uploadLimit'), 'Unlimited');
        assert.equal(await page.getAttribute('#listState', 'data-state'), 'empty');
        assert.deepEqual(await expectStorage(page, 0), {
            used: '0 Bytes', total: '1 MB', fill: 0, detail: '1 MB free · 0% used',
        });

        const notes = textOfSize(10240, 'Meeting notes');
        const png = await makePng(page, 480, 320);
        const results = await uploadThroughInput(page, [
            { name: 'meeting-notes.txt', mimeType: 'text/plain', buffer: Buffer.from(notes) },
            { name: 'holiday.png', mimeType: 'image/png', buffer: png },
        ]);
        assert.deepEqual(results.map((r) => [r.name, r.status]),
            [['meeting-notes.txt', 'done'], ['holiday.png', 'done']], JSON.stringify(results));
        assert.match(await page.textContent('#uploadSummary'), /^2 files uploaded\.$/);

        // Both are on disk under their stored names, with their bytes.
        const onDisk = storedFiles(store);
        // The two uploads may carry different seconds in their prefixes, so each is found by
        // its suffix rather than by its place in a sorted list.
        const stored = Object.keys(onDisk);
        assert.equal(stored.length, 2, JSON.stringify(onDisk));
        const storedPng = stored.find((name) => /^\d+_holiday\.png$/.test(name));
        const storedNotes = stored.find((name) => /^\d+_meeting-notes\.txt$/.test(name));
        assert.ok(storedPng && storedNotes, JSON.stringify(stored));
        assert.equal(fs.readFileSync(path.join(store, storedNotes), 'utf8'), notes);
        assert.ok(fs.readFileSync(path.join(store, storedPng)).equals(png));

        await expectListed(page, ['meeting-notes.txt', 'holiday.png']);
        const rows = await fileRows(page);
        const notesRow = rows.find((row) => row.name === 'meeting-notes.txt');
        assert.deepEqual(notesRow, { stored: storedNotes, name: 'meeting-notes.txt', size: '10 KB' });
        assert.match(await page.textContent('#fileCount'), /^2 files · \d+(\.\d\d)? KB$/);

        // The storage bar follows the bytes on disk.
        const used = storeBytes(store);
        assert.equal(used, 10240 + png.length);
        const storage = await expectStorage(page, used);
        assert.match(storage.used, /^\d+(\.\d\d)? KB$/);
        assert.ok(storage.fill > 0, 'the bar shows the stored bytes');
        await screenshots(page, 'files');

        // Text preview: the file's own text, as text.
        await rowOf(page, storedNotes).locator('[data-testid=file-preview]').click();
        await page.waitForSelector('#previewDialog[open]');
        assert.equal(await page.textContent('#previewTitle'), 'meeting-notes.txt');
        const shown = await page.waitForSelector('[data-testid=preview-text]');
        assert.equal(await shown.textContent(), notes);
        await screenshots(page, 'preview-text', { fullPage: false });
        await page.click('#previewClose');
        await page.waitForSelector('#previewDialog:not([open])', { state: 'attached' });

        // Image preview: the picture loads at its own size.
        await rowOf(page, storedPng).locator('[data-testid=file-name]').click();
        await page.waitForSelector('#previewDialog[open]');
        const size = await page.waitForFunction(() => {
            const image = document.querySelector('[data-testid=preview-image]');
            return image && image.complete && image.naturalWidth > 0 &&
                [image.naturalWidth, image.naturalHeight];
        });
        assert.deepEqual(await size.jsonValue(), [480, 320]);
        await screenshots(page, 'preview', { fullPage: false });

        // The download button of the preview saves the original name and bytes.
        const [download] = await Promise.all([
            page.waitForEvent('download'),
            page.click('#previewDownload'),
        ]);
        assert.equal(download.suggestedFilename(), 'holiday.png');
        assert.ok(fs.readFileSync(await download.path()).equals(png));
        await page.keyboard.press('Escape');
        await page.waitForSelector('#previewDialog:not([open])', { state: 'attached' });

        // Deleting one file takes it off the list, the disk and the bar.
        await rowOf(page, storedNotes).locator('[data-testid=file-delete]').click();
        assert.equal(await page.textContent('#confirmTitle'), 'Delete “meeting-notes.txt”?');
        await confirmDelete(page);
        await expectToast(page, '“meeting-notes.txt” deleted');
        await expectListed(page, ['holiday.png']);
        assert.deepEqual(Object.keys(storedFiles(store)), [storedPng]);
        const after = await expectStorage(page, png.length);
        assert.ok(after.fill < storage.fill, 'the bar shrinks after the delete');
        assert.deepEqual(problems, []);
    });

sharingTest('a folder is created, entered, uploaded into, emptied and deleted', {},
    async ({ page, store, problems }) => {
        // The name keeps its letters, digits and inner spaces; the rest is dropped.
        await page.fill('#folderName', '  Trip/photos. 2024!  ');
        await page.click('#createFolderBtn');
        await expectToast(page, 'Folder “Tripphotos 2024” created');
        const item = page.locator('[data-testid=folder-item][data-folder="Tripphotos 2024"]');
        await item.waitFor();
        assert.equal(await page.inputValue('#folderName'), '');
        assert.ok(fs.statSync(path.join(store, 'Tripphotos 2024')).isDirectory());
        assert.equal(await item.locator('.folder-meta').textContent(), '0 files · 0 Bytes');

        // The same name again is refused with the server's text.
        await page.fill('#folderName', 'Tripphotos 2024');
        await page.click('#createFolderBtn');
        await expectToast(page, 'Folder already exists');

        await item.locator('[data-testid=folder-open]').click();
        await page.waitForFunction(() =>
            document.getElementById('currentFolder').textContent === 'Tripphotos 2024');
        assert.equal(new URL(page.url()).hash, '#folder=Tripphotos%202024');
        assert.equal(await page.textContent('#uploadTarget'), 'to folder “Tripphotos 2024”');
        assert.equal(await page.isVisible('#foldersArea'), false);
        assert.equal(await page.getAttribute('#listState', 'data-state'), 'empty');
        assert.equal(await page.textContent('#listState .state-title'), 'This folder is empty');
        assert.equal(await page.isVisible('#zipLink'), false, 'no zip of an empty folder');

        const body = textOfSize(2048, 'Packing list');
        const results = await uploadThroughInput(page,
            [{ name: 'packing.txt', mimeType: 'text/plain', buffer: Buffer.from(body) }]);
        assert.deepEqual(results.map((r) => r.status), ['done'], JSON.stringify(results));
        await expectListed(page, ['packing.txt']);
        const inFolder = storedFiles(store, 'Tripphotos 2024');
        assert.deepEqual(Object.values(inFolder), [2048]);
        assert.deepEqual(storedFiles(store), {}, 'nothing landed in the store root');
        await expectStorage(page, 2048);
        await screenshots(page, 'folder');

        // The folder as one zip: named after it, the file stored inside under its own name.
        const [zip] = await Promise.all([page.waitForEvent('download'), page.click('#zipLink')]);
        assert.equal(zip.suggestedFilename(), 'Tripphotos 2024.zip');
        const zipBytes = fs.readFileSync(await zip.path());
        assert.equal(zipBytes.subarray(0, 4).toString('latin1'), 'PK\x03\x04');
        assert.ok(zipBytes.includes(Buffer.from('packing.txt')), 'the entry keeps its name');
        assert.ok(zipBytes.includes(Buffer.from(body)), 'the entry is stored uncompressed');

        // The preview reads the file from the folder.
        await page.click('[data-testid=file-preview]');
        assert.equal(await (await page.waitForSelector('[data-testid=preview-text]')).textContent(),
            body);
        await page.keyboard.press('Escape');
        await page.waitForSelector('#previewDialog:not([open])', { state: 'attached' });

        await page.click('[data-testid=file-delete]');
        await confirmDelete(page);
        await expectToast(page, '“packing.txt” deleted');
        await page.waitForFunction(() =>
            document.getElementById('listState').dataset.state === 'empty');
        assert.deepEqual(storedFiles(store, 'Tripphotos 2024'), {});
        const storage = await expectStorage(page, 0);
        assert.equal(storage.used, '0 Bytes');
        assert.equal(storage.fill, 0);

        // Back at the top, the folder shows again; deleting it leaves the top with no folder.
        await page.click('#backBtn');
        await page.waitForFunction(() =>
            document.getElementById('currentFolder').textContent === '');
        await item.waitFor();
        await item.locator('[data-testid=folder-delete]').click();
        assert.equal(await page.textContent('#confirmTitle'),
            'Delete folder “Tripphotos 2024”?');
        await confirmDelete(page);
        await expectToast(page, 'Folder “Tripphotos 2024” deleted');
        await item.waitFor({ state: 'detached' });
        assert.equal(fs.existsSync(path.join(store, 'Tripphotos 2024')), false);
        assert.deepEqual(problems, []);
    });

sharingTest('the open folder deleted from its header leads to the top, and the next one can go too',
    {
        prepare: (dir) => {
            for (const folder of ['first', 'second']) {
                fs.mkdirSync(path.join(dir, 'uploads', folder), { recursive: true });
            }
        },
    },
    async ({ page, store, problems }) => {
        for (const folder of ['first', 'second']) {
            await page.click(`[data-testid=folder-item][data-folder="${folder}"] [data-testid=folder-open]`);
            await page.waitForFunction((name) =>
                document.getElementById('currentFolder').textContent === name, folder);
            assert.equal(await page.isEnabled('#deleteFolderBtn'), true, `Delete folder in ${folder}`);
            await page.click('#deleteFolderBtn');
            assert.equal(await page.textContent('#confirmTitle'), `Delete folder “${folder}”?`);
            await confirmDelete(page);
            await expectToast(page, `Folder “${folder}” deleted`);
            await page.waitForFunction(() => document.getElementById('currentFolder').textContent === '');
            assert.equal(fs.existsSync(path.join(store, folder)), false);
        }
        assert.deepEqual(problems, []);
    });

sharingTest('the page can be used from the keyboard', {},
    async ({ page, store, problems }) => {
        // Listening turns on the interception of file choosers, which takes effect a little
        // later; set it up before anything can open one.
        const choosers = [];
        page.on('filechooser', (chooser) => choosers.push(chooser));

        // From the top of the page, Tab reaches the upload control through visible stops only.
        await page.evaluate(() => document.activeElement?.blur());
        const stops = [];
        for (let step = 0; step < 6; ++step) {
            await page.keyboard.press('Tab');
            const stop = await page.evaluate(() => {
                const node = document.activeElement;
                const box = node.getBoundingClientRect();
                return { id: node.id || node.className, visible: box.width > 2 && box.height > 2 };
            });
            stops.push(stop);
            if (stop.id === 'uploadBtn') {
                break;
            }
        }
        assert.equal(stops.at(-1)?.id, 'uploadBtn', JSON.stringify(stops));
        assert.deepEqual(stops.filter((stop) => !stop.visible), [],
            `every Tab stop on the way can be seen: ${JSON.stringify(stops)}`);

        // Enter on it opens the file chooser, which uploads what is chosen.
        await page.keyboard.press('Enter');
        const [chooser] = await waitFor(() => choosers.length > 0 && choosers,
            { what: 'the file chooser' });
        assert.equal(chooser.isMultiple(), true);
        await chooser.setFiles([
            { name: 'a.txt', mimeType: 'text/plain', buffer: Buffer.from('first file\n') },
            { name: 'b.txt', mimeType: 'text/plain', buffer: Buffer.from('second file\n') },
        ]);
        await expectListed(page, ['a.txt', 'b.txt']);
        assert.equal(Object.keys(storedFiles(store)).length, 2);

        // A preview opened from the keyboard closes with Escape and gives the focus back.
        const previewButton = page.locator('[data-testid=file-row]').first()
            .locator('[data-testid=file-preview]');
        await previewButton.focus();
        await page.keyboard.press('Enter');
        await page.waitForSelector('#previewDialog[open]');
        await page.waitForSelector('[data-testid=preview-text]');
        assert.equal(await page.evaluate(() => document.activeElement.id), 'previewClose');
        await page.keyboard.press('Escape');
        await page.waitForSelector('#previewDialog:not([open])', { state: 'attached' });
        assert.equal(await previewButton.evaluate((node) => node === document.activeElement), true,
            'the focus is back on the button that opened the preview');

        // Escape in the confirmation cancels the delete.
        await page.locator('[data-testid=file-row]').first().locator('[data-testid=file-delete]')
            .focus();
        await page.keyboard.press('Enter');
        await page.waitForSelector('#confirmDialog[open]');
        assert.equal(await page.evaluate(() => document.activeElement.id), 'confirmCancel');
        await page.keyboard.press('Escape');
        await page.waitForSelector('#confirmDialog:not([open])', { state: 'attached' });
        await page.waitForTimeout(300);
        assert.equal(Object.keys(storedFiles(store)).length, 2, 'nothing was deleted');
        assert.equal((await fileRows(page)).length, 2);
        assert.deepEqual(problems, []);
    });

// A name full of markup characters, put into the store beside the program as well as uploaded.
const HOSTILE_FILE = '<img src=x onerror="window.injected=1">&amp; \'q\'.txt';
const HOSTILE_FOLDER = '<b>bold & "co"';

sharingTest('names with markup characters show as text everywhere',
    {
        prepare: (dir) => {
            const store = path.join(dir, 'uploads');
            fs.mkdirSync(path.join(store, HOSTILE_FOLDER), { recursive: true });
            fs.writeFileSync(path.join(store, HOSTILE_FILE), 'copied in\n');
            fs.writeFileSync(path.join(store, HOSTILE_FOLDER, '1700000000_<i>x.txt'), 'inside\n');
        },
    },
    async ({ page, store, problems }) => {
        // Chromium sends a double quote in an upload's file name as %22 (the HTML form encoding),
        // so the uploaded name has none; the file put beside the program carries them.
        const uploaded = 'a<b>&c \'d\'.txt';
        await uploadThroughInput(page,
            [{ name: uploaded, mimeType: 'text/plain', buffer: Buffer.from('uploaded\n') }]);
        await expectListed(page, [HOSTILE_FILE, uploaded]);
        assert.ok(Object.keys(storedFiles(store)).some((name) => name.endsWith(`_${uploaded}`)));

        const folder = page.locator('[data-testid=folder-item]');
        assert.equal(await folder.getAttribute('data-folder'), HOSTILE_FOLDER);
        assert.equal(await folder.locator('.folder-name').textContent(), HOSTILE_FOLDER);

        // Preview title and confirmation show the name itself.
        const row = rowOf(page, HOSTILE_FILE);
        await row.locator('[data-testid=file-preview]').click();
        assert.equal(await page.textContent('#previewTitle'), HOSTILE_FILE);
        assert.equal(await (await page.waitForSelector('[data-testid=preview-text]')).textContent(),
            'copied in\n');
        await page.keyboard.press('Escape');
        await page.waitForSelector('#previewDialog:not([open])', { state: 'attached' });
        await row.locator('[data-testid=file-delete]').click();
        assert.equal(await page.textContent('#confirmTitle'), `Delete “${HOSTILE_FILE}”?`);
        await confirmDelete(page);
        await expectToast(page, `“${HOSTILE_FILE}” deleted`);
        await expectListed(page, [uploaded]);
        assert.equal(fs.existsSync(path.join(store, HOSTILE_FILE)), false);

        // Inside the folder of the same kind.
        await folder.locator('[data-testid=folder-open]').click();
        await page.waitForFunction((name) =>
            document.getElementById('currentFolder').textContent === name, HOSTILE_FOLDER);
        await expectListed(page, ['<i>x.txt']);

        const injected = await page.evaluate(() => ({
            flag: window.injected ?? null,
            elements: document.querySelectorAll('main img, main b, main i, .dialog b').length,
        }));
        assert.deepEqual(injected, { flag: null, elements: 0 });
        assert.deepEqual(problems, []);
    });

sharingTest('the page shows an error while the server is stopped and recovers by itself',
    {}, async ({ caravell, page, url, store, problems }) => {
        await uploadThroughInput(page,
            [{ name: 'kept.txt', mimeType: 'text/plain', buffer: Buffer.from('still here\n') }]);
        await expectListed(page, ['kept.txt']);
        const port = Number(new URL(url).port);

        assert.deepEqual(await caravell.api('POST', '/api/stop'), { success: true });
        await waitFor(() => isPortFree(port), { what: `port ${port} to be released` });

        await page.click('#refreshBtn');
        await page.waitForFunction(() =>
            document.getElementById('listState').dataset.state === 'error');
        assert.equal(await page.textContent('#listState .state-title'),
            'Files could not be loaded');
        assert.equal(await page.isVisible('#retryBtn'), true);
        assert.equal(await page.locator('[data-testid=file-row]').count(), 0);
        await page.waitForFunction(() => document.getElementById('storageDetail').textContent ===
            'Storage figures are not available right now.');

        // The page keeps trying on its own, and leaves the error it shows alone meanwhile: the
        // panel is announced once, and a focused Try again keeps its focus. Two failed tries
        // one after another mean the first has been handled.
        await page.focus('#retryBtn');
        const failedList = () => page.waitForEvent('requestfailed',
            { predicate: (request) => request.url().includes('action=list'), timeout: UI_TIMEOUT_MS });
        await failedList();
        await failedList();
        assert.equal(await page.evaluate(() => document.activeElement?.id), 'retryBtn');
        // Try again while stopped shows the same error again.
        await page.click('#retryBtn');
        await page.waitForFunction(() =>
            document.getElementById('listState').dataset.state === 'error');

        // An upload tried meanwhile fails with a message, and nothing is written.
        const results = await uploadThroughInput(page,
            [{ name: 'lost.txt', mimeType: 'text/plain', buffer: Buffer.from('lost\n') }]);
        assert.deepEqual(results.map((r) => [r.status, r.message]), [[
            'error', 'Upload failed: cannot reach the server. It may have been stopped.',
        ]]);
        await screenshots(page, 'error');

        // The launcher starts it again on the same port: the list comes back without a click,
        // and a reload shows it too.
        const started = await caravell.api('POST', '/api/start');
        assert.equal(started.success, true);
        assert.equal(started.url, url, 'the freed port is taken again');
        await waitFor(async () => {
            const answer = await fetch(url, { signal: AbortSignal.timeout(3000) });
            await answer.body?.cancel();
            return answer.status === 200;
        }, { what: 'the restarted server' });
        await expectListed(page, ['kept.txt']);
        await expectStorage(page, storeBytes(store));
        await page.reload();
        await expectListed(page, ['kept.txt']);
        assert.equal(await page.getAttribute('#listState', 'data-state'), 'ready');
        assert.equal(await page.textContent('#uploadLimit'), 'Unlimited');
        await expectStorage(page, storeBytes(store));
        assert.deepEqual(Object.keys(storedFiles(store)).map((name) => name.replace(/^\d+_/, '')),
            ['kept.txt']);
        // The failed requests while stopped are the only console errors.
        assert.deepEqual(problems.filter((text) => !text.includes('ERR_CONNECTION_REFUSED')), []);
    });

sharingTest('files pasted outside text fields are uploaded; a paste into a field stays text', {},
    async ({ page, store, problems }) => {
        // What a browser hands over for a pasted screenshot: a paste event carrying a file.
        const paste = (selector, name, bytes) => page.evaluate(([where, fileName, text]) => {
            const data = new DataTransfer();
            data.items.add(new File([text], fileName, { type: 'image/png' }));
            const event = new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true });
            document.querySelector(where).dispatchEvent(event);
            return event.defaultPrevented;
        }, [selector, name, bytes]);

        assert.equal(await paste('#folderName', 'into-field.png', 'field'), false);
        assert.equal(await paste('#filterInput', 'into-filter.png', 'filter'), false);
        assert.equal(await paste('#fileList', 'screenshot.png', 'pixels of a screenshot'), true);
        await page.waitForSelector('[data-testid=upload-item][data-status=done]');
        await expectListed(page, ['screenshot.png']);
        const stored = Object.keys(storedFiles(store));
        assert.equal(stored.length, 1);
        assert.match(stored[0], /^\d+_screenshot\.png$/);
        assert.equal(fs.readFileSync(path.join(store, stored[0]), 'utf8'), 'pixels of a screenshot');
        assert.equal(await page.locator('[data-testid=upload-item]').count(), 1);
        assert.deepEqual(problems, []);
    });

sharingTest('files dropped on the window go into the open folder, with an overlay while dragged', {
    prepare: (dir) => fs.mkdirSync(path.join(dir, 'uploads', 'inbox'), { recursive: true }),
}, async ({ page, store, problems }) => {
    await page.click('[data-testid=folder-item][data-folder="inbox"] [data-testid=folder-open]');
    await page.waitForFunction(() => document.getElementById('currentFolder').textContent === 'inbox');
    // What a browser sends while a file from the desktop is dragged over the page and dropped:
    // the pointer enters the page, then a child of it, and leaves the child.
    await page.evaluate(() => {
        const data = new DataTransfer();
        data.items.add(new File(['dropped bytes\n'], 'dropped.txt', { type: 'text/plain' }));
        window.dragged = data;
    });
    const drag = (type, selector) => page.evaluate(([eventType, where]) => {
        const event = new DragEvent(eventType, { dataTransfer: window.dragged, bubbles: true, cancelable: true });
        document.querySelector(where).dispatchEvent(event);
    }, [type, selector]);
    await drag('dragenter', 'main');
    await drag('dragenter', '#fileList');
    await drag('dragleave', '#fileList');
    assert.equal(await page.isVisible('#dropOverlay'), true, 'still over the page');
    assert.equal(await page.textContent('#dropOverlay p'), 'Drop to upload to “inbox”');
    await drag('drop', 'main');
    assert.equal(await page.isVisible('#dropOverlay'), false);

    await page.waitForSelector('[data-testid=upload-item][data-name="dropped.txt"][data-status=done]');
    await expectListed(page, ['dropped.txt']);
    const stored = Object.keys(storedFiles(store, 'inbox'));
    assert.equal(stored.length, 1);
    assert.equal(fs.readFileSync(path.join(store, 'inbox', stored[0]), 'utf8'), 'dropped bytes\n');
    assert.deepEqual(storedFiles(store), {}, 'nothing landed in the store root');
    assert.deepEqual(problems, []);
});
