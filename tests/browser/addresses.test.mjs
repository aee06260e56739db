// "Open on another device": each address with a Copy button and a QR code that a reader decodes
// to that very address, and the note on who can open it. The page is tested against answers
// given in its place; the server's own answer is tested where the server gives one.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import jsQR from 'jsqr';
import { PNG } from 'pngjs';
import { screenshotDir } from './harness.mjs';
import { sharedBrowser, sharingTest } from './sharing_session.mjs';

const ADDRESSES_ROUTE = '**/api?action=addresses';
const LAN_URLS = ['http://192.168.1.20:8080/', 'http://[fd00:1234::20]:8080/'];

const browser = sharedBrowser();

/// The matrix of `text` as the server sends it, made by the same library (qrencode's command:
/// 8-bit mode, level M, no margin; each module is two characters of its ASCII picture).
function qrOf(text) {
    const picture = execFileSync('qrencode', ['-t', 'ASCII', '-m', '0', '-l', 'M', '-8', text],
        { encoding: 'utf8' }).split('\n').filter((line) => line);
    const size = picture.length;
    const modules = picture.map((line) => {
        assert.equal(line.length, 2 * size);
        return [...line].filter((_, at) => at % 2 === 0).map((c) => (c === '#' ? '1' : '0')).join('');
    }).join('');
    return { size, modules };
}

function answerWith(page, status, body) {
    return page.route(ADDRESSES_ROUTE, (route) => route.fulfill({
        status, contentType: 'application/json', body: JSON.stringify(body),
    }));
}

async function openPanel(page) {
    await page.click('#addressesBtn');
    await page.waitForSelector('#addressesDialog[open]');
    await page.waitForFunction(() => document.getElementById('addressesBody').dataset.state !== 'loading');
}

/// What each listed address shows: its URL, what its QR code reads, and the code's quiet zone
/// (the light margin, in modules).
async function shownAddresses(page) {
    const shown = [];
    for (const item of await page.locator('[data-testid=address-item]').all()) {
        const png = PNG.sync.read(await item.locator('[data-testid=address-qr]').screenshot());
        const decoded = jsQR(new Uint8ClampedArray(png.data), png.width, png.height);
        const quietZone = await item.locator('[data-testid=address-qr] svg').evaluate((svg) => {
            const side = svg.viewBox.baseVal.width;
            const squares = svg.querySelector('path').getAttribute('d').match(/M\d+ \d+/g)
                .map((move) => move.slice(1).split(' ').map(Number));
            return Math.min(...squares.flat(), ...squares.flat().map((at) => side - 1 - at));
        });
        shown.push({
            url: await item.locator('[data-testid=address-url]').textContent(),
            decoded: decoded?.data ?? null,
            quietZone,
        });
    }
    return shown;
}

async function note(page) {
    const node = page.locator('[data-testid=addresses-note]');
    return [await node.getAttribute('data-kind'), await node.textContent()];
}

sharingTest('every address shows a QR code of itself, a Copy button and the warning', {
    browser,
}, async ({ page, url, problems }) => {
    await browser().context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: url });
    await answerWith(page, 200, {
        addresses: LAN_URLS.map((address) => ({ url: address, qr: qrOf(address) })),
        local_only: false,
    });
    await openPanel(page);
    assert.deepEqual(await shownAddresses(page),
        LAN_URLS.map((address) => ({ url: address, decoded: address, quietZone: 4 })));
    const [kind, text] = await note(page);
    assert.equal(kind, 'open');
    assert.match(text, /^Anyone on this network .* can upload and delete files here\.$/);

    await page.locator('[data-testid=address-copy]').nth(1).click();
    await page.waitForSelector('[data-testid=toast][data-type=success]');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), LAN_URLS[1]);

    for (const width of [1280, 390]) {
        await page.setViewportSize({ width, height: width === 390 ? 844 : 800 });
        await page.waitForTimeout(250);
        await page.screenshot({ path: path.join(screenshotDir(), `addresses-${width}.png`) });
        // Still readable at a phone's width.
        assert.equal((await shownAddresses(page))[0].decoded, LAN_URLS[0]);
    }
    await page.keyboard.press('Escape');
    await page.waitForSelector('#addressesDialog:not([open])', { state: 'attached' });
    assert.deepEqual(problems, []);
});

sharingTest('a loopback-only server says that other devices cannot open it, and how they can', {
    browser,
}, async ({ page, url, problems }) => {
    await answerWith(page, 200, { addresses: [{ url, qr: qrOf(url) }], local_only: true });
    await openPanel(page);
    assert.deepEqual(await shownAddresses(page), [{ url, decoded: url, quietZone: 4 }]);
    const [kind, text] = await note(page);
    assert.equal(kind, 'local');
    assert.match(text, /^Other devices cannot open this address.*choose 0\.0\.0\.0 as the bind host/);
    assert.deepEqual(problems, []);
});

sharingTest('an unusable answer shows why, and no address at all is said plainly', {
    browser,
}, async ({ page }) => {
    const cases = [
        // A failure in the server's own words is shown in them; without words, its status.
        [500, { error: 'Interfaces could not be read' }, 'error',
            'The addresses could not be loaded. Interfaces could not be read'],
        [500, { success: false }, 'error', 'The addresses could not be loaded. The server answered 500.'],
        [200, { addresses: [{ url: 'http://a/', qr: { size: 2, modules: '011' } }], local_only: false },
            'error', 'The addresses could not be loaded. The server sent an answer this page does not understand.'],
        [200, { addresses: [], local_only: false },
            'ready', 'This computer has no network address that other devices could use.'],
    ];
    for (const [status, body, state, text] of cases) {
        await page.unroute(ADDRESSES_ROUTE);
        await answerWith(page, status, body);
        await openPanel(page);
        assert.deepEqual([
            await page.getAttribute('#addressesBody', 'data-state'),
            await page.textContent('#addressesBody'),
        ], [state, text]);
        await page.click('#addressesClose');
        await page.waitForSelector('#addressesDialog:not([open])', { state: 'attached' });
    }
});

/// Skips the test while the server does not know the operation (before it is built).
async function skipWithoutAddresses(url, t) {
    const answer = await fetch(new URL('/api?action=addresses', url));
    const body = await answer.text();
    let known = false;
    try {
        known = answer.status === 200 && Array.isArray(JSON.parse(body).addresses);
    } catch {
        // Not JSON: not known.
    }
    if (!known) t.skip(`the server does not know action=addresses (it answered ${answer.status})`);
    return !known;
}

sharingTest('the real server: loopback only, its one address and code', {
    browser,
}, async ({ page, url, problems, t }) => {
    if (await skipWithoutAddresses(url, t)) return;
    await openPanel(page);
    assert.deepEqual(await shownAddresses(page), [{ url, decoded: url, quietZone: 4 }]);
    assert.equal((await note(page))[0], 'local');
    assert.deepEqual(problems, []);
});

sharingTest('the real server on 0.0.0.0: each network address with a code that reads it', {
    browser,
    config: { bind_host: '0.0.0.0' },
}, async ({ page, url, problems, t }) => {
    if (await skipWithoutAddresses(url, t)) return;
    await openPanel(page);
    const port = new URL(url).port;
    const shown = await shownAddresses(page);
    for (const address of shown) {
        assert.match(address.url, new RegExp(`^http://\\d+\\.\\d+\\.\\d+\\.\\d+:${port}/$`));
        assert.doesNotMatch(address.url, /^http:\/\/127\./);
        assert.deepEqual(address, { url: address.url, decoded: address.url, quietZone: 4 });
    }
    if (shown.length > 0) assert.equal((await note(page))[0], 'open');
    assert.deepEqual(problems, []);
});
