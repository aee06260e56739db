// Room held by uploads that were started and never finished: the storage card says how much,
// at every width, and on the machine itself the person can discard them.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';
import { openedOnThisMachine, roomForNewUploads } from '../../web/assets/reserved_room.js';
import { screenshotDir } from './harness.mjs';
import { sharedBrowser, sharingTest } from './sharing_session.mjs';

const MIB = 1024 * 1024;
const WIDTHS = [1280, 390, 320];
const MIN_TARGET_PX = 44;

test('only the page opened at a loopback name counts as on this machine', () => {
    for (const host of ['127.0.0.1', 'localhost', 'LOCALHOST.', '[::1]', '127.1.2.3']) {
        assert.equal(openedOnThisMachine(host), true, host);
    }
    for (const host of ['192.168.1.20', 'mypc', 'mypc.local', 'localhost.evil.test', '127.0.0.1.evil.test']) {
        assert.equal(openedOnThisMachine(host), false, host);
    }
});

test('the room for a new upload is what is left less what unfinished uploads hold', () => {
    assert.equal(roomForNewUploads({ available: 10 * MIB, reserved: 3 * MIB }), 7 * MIB);
    assert.equal(roomForNewUploads({ available: 10 * MIB, reserved: 30 * MIB }), 0);
    assert.equal(roomForNewUploads({ available: 10 * MIB }), 10 * MIB, 'an older server');
});

const browser = sharedBrowser();

/// Starts a resumable upload of `bytes` and sends none of them.
async function startUnfinishedUpload(url, bytes) {
    const response = await fetch(new URL('/api/uploads', url), {
        method: 'POST',
        headers: {
            'Tus-Resumable': '1.0.0', 'Upload-Length': String(bytes),
            'Upload-Metadata': `filename ${Buffer.from('never.bin').toString('base64')}`,
        },
    });
    assert.equal(response.status, 201);
}

/// What the storage card shows of the held room: its text, and the discard button's box.
function reservedAsShown(page) {
    return page.evaluate(() => {
        const line = document.getElementById('storageReserved');
        const button = document.getElementById('discardUploadsBtn');
        const box = button.getBoundingClientRect();
        return {
            text: line.checkVisibility() ? document.getElementById('storageReservedText').innerText : null,
            button: button.checkVisibility() ? {
                text: button.innerText, width: box.width, height: box.height,
                inside: box.left >= 0 && box.right <= document.documentElement.clientWidth,
            } : null,
            overflow: document.documentElement.scrollWidth - document.documentElement.clientWidth,
        };
    });
}

sharingTest('unfinished uploads show the room they hold, and this machine can discard them', {
    browser, config: { storage_limit_gb: 1 },
}, async ({ page, url, problems }) => {
    assert.equal((await reservedAsShown(page)).text, null, 'nothing held, nothing said');
    await startUnfinishedUpload(url, 200 * MIB);
    await page.reload();
    await page.waitForSelector('#storageReserved:not([hidden])');
    for (const width of WIDTHS) {
        await page.setViewportSize({ width, height: 844 });
        await page.waitForTimeout(250);
        const shown = await reservedAsShown(page);
        assert.equal(shown.text, '200 MB held for uploads not finished yet', `at ${width} px`);
        assert.equal(shown.button?.text, 'Discard unfinished uploads', `at ${width} px`);
        assert.ok(shown.button.inside, `the button is on the screen at ${width} px`);
        assert.ok(shown.overflow <= 0, `the page is ${shown.overflow} px too wide at ${width} px`);
        if (width < 1280) {
            assert.ok(shown.button.height >= MIN_TARGET_PX && shown.button.width >= MIN_TARGET_PX,
                `a finger can hit it at ${width} px: ${JSON.stringify(shown.button)}`);
        }
        await page.locator('.storage-card').screenshot(
            { path: path.join(screenshotDir(), `reserved-${width}.png`) });
    }

    await page.click('#discardUploadsBtn');
    await page.waitForSelector('#confirmDialog[open]');
    assert.equal(await page.textContent('#confirmTitle'), 'Discard unfinished uploads?');
    await page.click('#confirmOk');
    await page.waitForFunction(() => [...document.querySelectorAll('[data-testid=toast]')]
        .some((node) => node.querySelector('.toast-text').textContent ===
            'Discarded 1 unfinished upload.'));
    await page.waitForSelector('#storageReserved', { state: 'hidden' });
    const figures = await (await fetch(new URL('/api?action=storage', url))).json();
    assert.equal(figures.reserved, 0);
    assert.deepEqual(problems, []);
});
